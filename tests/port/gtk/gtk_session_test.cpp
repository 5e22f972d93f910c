// Ending the session on the gtk port, against python3-dbusmock's logind on a
// private bus that the test starts and names in DBUS_SYSTEM_BUS_ADDRESS. The
// machine's own logind is never called: without the private bus the tests skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "port/gtk/gtk_platform.h"

namespace lumo::port {
namespace {

using testing::DbusMock;
using testing::MockCall;
using testing::PrivateBus;
using testing::ScopedEnv;

// Checks which D-Bus calls Platform::EndSession makes for power-off, reboot and log-off, and which
// message a failed call carries. The fixture starts the private bus, overrides the system bus
// address, starts the mock and creates the platform last, so the platform never exists with the
// machine's own address. Tests shape the mock by adding methods whose bodies are Python snippets,
// then compare the recorded calls or the returned Status. The final test uses no fixture and
// points the address at a socket path that does not exist.
constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

class GtkSessionTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so no body sees a null
  // platform_.
  void SetUp() override {
    std::string reason;
    if (!bus_.Start(&reason)) GTEST_SKIP() << "no private bus, so no logind to call: " << reason;
    system_bus_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str());
    if (!logind_.Start(bus_, {"--template", "logind"}, kLogin, &reason)) GTEST_SKIP() << reason;
    static char program[] = "lumo-gtk-test";
    static char* argv[] = {program, nullptr};
    platform_ = CreateGtkPlatform(1, argv);
  }

  // Ends the session through the platform, only while the private bus stands for the system's.
  Status EndSession(SessionAction action) {
    // Read again before each call, because a wrong address here would end the real session.
    // ADD_FAILURE only records the failure and carries on; the return after it is what prevents
    // the call.
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr || address != bus_.address()) {
      ADD_FAILURE() << "the private bus is not the system bus; not calling";
      return Status::IOError("not called");
    }
    return platform_->EndSession(action);
  }

  // Joins method and arguments into one comparable string. Arguments are printed as an array of
  // variants, so PowerOff with a single false reads "PowerOff [<false>]".
  std::vector<std::string> CallsOf(const char* path) {
    std::vector<std::string> calls;
    for (const MockCall& call : logind_.Calls(path)) {
      calls.push_back(call.method + " " + call.arguments);
    }
    return calls;
  }

  // Members are destroyed in reverse order: platform, mock, address override, bus. Keep this order
  // so the override and the bus outlive the platform that uses them.
  PrivateBus bus_;
  std::unique_ptr<ScopedEnv> system_bus_;
  DbusMock logind_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(GtkSessionTest, EachActionAsksLogindForItsCall) {
  const std::string session_path = "/org/freedesktop/login1/session/c9";
  std::string error;
  // Our process belongs to session c9, as logind would find it.
  ASSERT_TRUE(logind_.MockMethod(kManagerPath, "AddSession",
                                 g_variant_new("(ssusb)", "c9", "seat0", 1000u, "lumo", TRUE),
                                 &error))
      << error;
  // The snippet runs inside the mock, and what it assigns to `ret` is the reply: it takes a uint32
  // pid ("u") and returns an object path ("o"), here that of c9 for any pid.
  ASSERT_TRUE(logind_.AddMethod(kManagerPath, kManager, "GetSessionByPID", "u", "o",
                                ("ret = '" + session_path + "'").c_str(), &error))
      << error;
  const std::string pid = std::to_string(getpid());

  // With "c7" in the environment, log-off is one TerminateSession call on the manager. With null
  // or "", it first asks GetSessionByPID, then calls Terminate on the returned path, so a call
  // appears in both lists. The lists must match exactly, so an extra call fails the case too.
  const struct {
    const char* name;
    SessionAction action;
    const char* session_id;  // XDG_SESSION_ID, or null
    std::vector<std::string> manager_calls;
    std::vector<std::string> session_calls;
  } cases[] = {
      {"power off", SessionAction::kPowerOff, nullptr, {"PowerOff [<false>]"}, {}},
      {"reboot", SessionAction::kReboot, "c7", {"Reboot [<false>]"}, {}},
      {"log off the session the environment names",
       SessionAction::kLogOff,
       "c7",
       {"TerminateSession [<'c7'>]"},
       {}},
      {"log off the session of our process",
       SessionAction::kLogOff,
       nullptr,
       {"GetSessionByPID [<uint32 " + pid + ">]"},
       {"Terminate []"}},
      {"an empty session id names none",
       SessionAction::kLogOff,
       "",
       {"GetSessionByPID [<uint32 " + pid + ">]"},
       {"Terminate []"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv session_id("XDG_SESSION_ID", c.session_id);
    // The mock serves all cases; without clearing, the reboot case would still find the PowerOff
    // call of the case before it.
    logind_.ClearCalls(kManagerPath);
    logind_.ClearCalls(session_path.c_str());
    const Status status = EndSession(c.action);
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(CallsOf(kManagerPath), c.manager_calls);
    EXPECT_EQ(CallsOf(session_path.c_str()), c.session_calls);
  }
}

TEST_F(GtkSessionTest, RefusalsAnswerLogindsMessage) {
  std::string error;
  ASSERT_TRUE(logind_.AddMethod(
      kManagerPath, kManager, "PowerOff", "b", "",
      "raise dbus.exceptions.DBusException('Interactive authentication required.', "
      "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')",
      &error))
      << error;
  // The snippet puts its first argument into the text, so the id "c42" gives "No session 'c42'
  // known". Matching that text below also proves which id was sent.
  ASSERT_TRUE(logind_.AddMethod(
      kManagerPath, kManager, "TerminateSession", "s", "",
      "raise dbus.exceptions.DBusException('No session \\'' + args[0] + '\\' known', "
      "name='org.freedesktop.login1.NoSuchSession')",
      &error))
      << error;

  {
    ScopedEnv session_id("XDG_SESSION_ID", nullptr);
    const Status status = EndSession(SessionAction::kPowerOff);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "Interactive authentication required.");
  }
  {
    ScopedEnv session_id("XDG_SESSION_ID", "c42");
    const Status status = EndSession(SessionAction::kLogOff);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "No session 'c42' known");
  }
  {
    // The template knows neither our process nor an "auto" session: the
    // failure still reads as a sentence, without the D-Bus error name.
    ScopedEnv session_id("XDG_SESSION_ID", nullptr);
    const Status status = EndSession(SessionAction::kLogOff);
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.message().empty());
    // GLib puts "GDBus.Error:" and the error's name in front of a remote error's text, so finding
    // that prefix would mean it was not stripped.
    EXPECT_EQ(status.message().find("GDBus.Error"), std::string::npos) << status.message();
  }
}

TEST(GtkSessionBusTest, NoSystemBusAnswersAFailure) {
  // Set before the platform is created. Nothing listens at this path, so the reboot request below
  // cannot reach a login manager.
  ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumo-test-bus");
  static char program[] = "lumo-gtk-test";
  static char* argv[] = {program, nullptr};
  auto platform = CreateGtkPlatform(1, argv);
  const Status status = platform->EndSession(SessionAction::kReboot);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("No such file or directory"), std::string::npos)
      << status.message();
}

}  // namespace
}  // namespace lumo::port
