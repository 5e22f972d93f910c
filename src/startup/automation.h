// Automation: with LUMO_AUTOMATION=1 in its environment, and only then, the runtime lets a
// WebDriver client drive its window, so that an app's authors can test the packaged app as they
// test their web app. The gtk port allows WebKit's automation (WebKitWebDriver); for WebView2,
// start-up adds --remote-debugging-port=N to the browser arguments (N from LUMO_AUTOMATION_PORT,
// default 9222) so that Microsoft's Edge driver can attach. Whoever can reach that port controls
// the app: the variable is for test machines, never for end users. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "port/engine.h"
#include "util/status.h"

namespace lumo {

using port::kAutomationVariable;  // "LUMO_AUTOMATION"
inline constexpr char kAutomationPortVariable[] = "LUMO_AUTOMATION_PORT";
inline constexpr int kDefaultAutomationPort = 9222;

struct Automation {
  bool on = false;
  int port = kDefaultAutomationPort;
};

// Reads the variables' values (nullopt: not set). Only "1" turns automation on; a port that is
// no number from 1 to 65535 is InvalidArgument with a text for the terminal.
Status ReadAutomation(const std::optional<std::string>& automation,
                      const std::optional<std::string>& port, Automation* result);

// `arguments` with the remote-debugging port added when automation is on.
std::string BrowserArgumentsFor(const Automation& automation, std::string_view arguments);

}  // namespace lumo
