// LUMO_AUTOMATION and LUMO_AUTOMATION_PORT as start-up reads them, and the browser arguments that
// follow.
#include "startup/automation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumo {
namespace {

// 9222 is the default port and stays in place on every refusal. A bad port also leaves automation
// off, although the first variable is "1". The row of twenty nines exceeds 64 bits, so it must be
// refused rather than wrap round to some valid number.
TEST(AutomationTest, OnlyOneTurnsItOnAndAPortMustBeAPort) {
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> automation, port;
    bool ok, on;
    int port_number;
  } cases[] = {
      {unset, unset, true, false, 9222},
      {"0", "9333", true, false, 9222},
      {"true", unset, true, false, 9222},  // only "1": a value left by something else is no yes
      {"", unset, true, false, 9222},
      {"1", unset, true, true, 9222},
      {"1", "", true, true, 9222},
      {"1", "9333", true, true, 9333},
      {"1", "1", true, true, 1},
      {"1", "65535", true, true, 65535},
      {"1", "0", false, false, 9222},
      {"1", "65536", false, false, 9222},
      {"1", "-5", false, false, 9222},
      {"1", "92a2", false, false, 9222},
      {"1", " 9222", false, false, 9222},
      {"1", "99999999999999999999", false, false, 9222},
      {"0", "not a port", true, false, 9222},  // the port is read only when automation is on
  };
  for (const auto& c : cases) {
    // Shows unset and empty variables differently, as both occur in the table.
    SCOPED_TRACE(c.automation.value_or("(unset)") + " / " + c.port.value_or("(unset)"));
    Automation automation;
    const Status st = ReadAutomation(c.automation, c.port, &automation);
    EXPECT_EQ(st.ok(), c.ok) << st.message();
    EXPECT_EQ(automation.on, c.on);
    EXPECT_EQ(automation.port, c.port_number);
    // Each failing row sets a port, so reading the optional below is valid. The message must quote
    // the text exactly as given, including the leading space of " 9222".
    if (!c.ok) {
      EXPECT_EQ(st.message(), "LUMO_AUTOMATION_PORT must be a port number from 1 to 65535, not \"" +
                                  *c.port + "\"");
    }
  }
}

// The space belongs between two arguments only: with no other arguments the port option stands
// alone, without a leading space. When automation is off the port is ignored and the text comes
// back unchanged.
TEST(AutomationTest, TheRemoteDebuggingPortJoinsTheArgumentsOnlyWhenOn) {
  EXPECT_EQ(BrowserArgumentsFor({false, 9222}, "--mute-audio"), "--mute-audio");
  EXPECT_EQ(BrowserArgumentsFor({true, 9333}, "--mute-audio"),
            "--mute-audio --remote-debugging-port=9333");
  EXPECT_EQ(BrowserArgumentsFor({true, 9222}, ""), "--remote-debugging-port=9222");
}

}  // namespace
}  // namespace lumo
