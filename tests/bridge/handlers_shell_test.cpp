// The shell and system functions over the headless platform: what reaches the port, and how its
// answers come back to the page.
#include <gtest/gtest.h>

#include <string>

#include "bridge/module_fixture.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;

// googletest builds a new fixture object for each test, so the exact counts and indexes below
// refer only to calls made inside the same test.
class ShellHandlersTest : public ModuleFixture {};

TEST_F(ShellHandlersTest, SessionEndsGoToThePortAndItsRefusalIsTheReply) {
  EXPECT_EQ(Call(11001), Success(true));
  EXPECT_EQ(Call(11002), Success(true));
  EXPECT_EQ(Call(11003), Success(true));
  EXPECT_EQ(platform_.session_actions,
            (std::vector{port::SessionAction::kLogOff, port::SessionAction::kReboot,
                         port::SessionAction::kPowerOff}));

  // The status text set here must come back word for word as the failure text of the reply.
  platform_.end_session_status = Status::IOError("Access denied");
  EXPECT_EQ(Call(11003), Failure("Access denied"));

  module_->SetExeZip(nullptr);  // runtime only: refused with a message box, the port untouched
  EXPECT_FALSE(Call(11001)->success);
  // Three accepted calls plus the one the port refused make four. A fifth entry would mean that
  // the call made without an archive had still reached the port.
  EXPECT_EQ(platform_.session_actions.size(), 4u);
}

TEST_F(ShellHandlersTest, ExecuteAndExplorePassThePathUnchanged) {
  // The blank in the path and the quotes in the arguments would show any added quoting, splitting
  // or resolving against a folder.
  EXPECT_EQ(Call(70001, {{"filePath", "docs/a b.txt"}, {"arguments", "-x \"y z\""}}),
            Success(true));
  ASSERT_EQ(platform_.shell_executed.size(), 1u);
  EXPECT_EQ(platform_.shell_executed[0].first, "docs/a b.txt");
  EXPECT_EQ(platform_.shell_executed[0].second, "-x \"y z\"");

  platform_.shell_execute_status = Status::NotFound("No such file or directory");
  EXPECT_EQ(Call(70001, {{"filePath", "/missing"}}), Failure("No such file or directory"));

  EXPECT_EQ(Call(70002, {{"filePath", "/data/x.txt"}}), Success(true));
  EXPECT_EQ(platform_.shown_in_file_manager, std::vector<std::string>{"/data/x.txt"});
  platform_.file_manager_status = Status::IOError("No file manager");
  EXPECT_EQ(Call(70002, {{"filePath", "/data/x.txt"}}), Failure("No file manager"));

  // Both ports are still set to fail at this point, so getting "Missing filePath" shows that the
  // argument check answers before the port's own message can. An absent path and an empty one are
  // treated alike.
  for (const int32_t id : {70001, 70002}) {
    EXPECT_EQ(Call(id), Failure("Missing filePath"));
    EXPECT_EQ(Call(id, {{"filePath", ""}}), Failure("Missing filePath"));
  }
}

TEST_F(ShellHandlersTest, CommandRunsOffTheUserInterfaceThreadAndIsAnsweredOnce) {
  platform_.SetCommandOutput("echo hello", "hello\n");
  // The reply comes later, from a posted task, not from the call itself.
  EXPECT_FALSE(Call(70003, {{"command", "echo hello"}, {"workingDir", "/tmp"}}));
  // Waits at most 2000 times 5 ms, about 10 seconds. The events must be pumped on this thread,
  // because the reply is a posted task that runs only from here.
  for (int i = 0; i < 2000 && posted().empty(); ++i) {
    platform_.ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(posted().size(), 1u);
  // In the raw string, \n is a backslash and an n: the line break has to be escaped in the posted
  // JSON.
  EXPECT_NE(posted()[0].find(R"("success": true, "result": "hello\n")"), std::string::npos)
      << posted()[0];
  EXPECT_EQ(CallAndWait(70003, {{"command", "echo hello"}, {"showWindow", true}}),
            Success("hello\n"));

  const std::vector<port::CommandSpec> commands = platform_.commands_run();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].working_folder, "/tmp");
  // The first call gave no showWindow, so the default is a hidden window.
  EXPECT_FALSE(commands[0].show_window);
  EXPECT_TRUE(commands[1].show_window);

  // A command that cannot start is still answered as a success with empty text; only a missing
  // command is a failure.
  platform_.SetCommandOutput("false", "", Status::IOError("cannot start"));
  EXPECT_EQ(CallAndWait(70003, {{"command", "false"}}), Success(""));
  EXPECT_EQ(Call(70003), Failure("Missing command"));
}

TEST_F(ShellHandlersTest, AReplyPreparedAfterTheModuleDiedIsDropped) {
  platform_.SetCommandOutput("slow", "late");
  EXPECT_FALSE(Call(70003, {{"command", "slow"}}));
  // The module is destroyed right after the call, while the command may still be waiting or
  // running.
  module_.reset();
  // Whatever the worker posts finds no module: nothing is posted, nothing crashes.
  for (int i = 0; i < 200 && platform_.commands_run().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A recorded command shows only that the platform was asked to run it. The pause gives the
  // worker time to post its task, which the next line then runs without a module.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  platform_.ProcessPendingEvents();
  EXPECT_TRUE(posted().empty());
}

TEST_F(ShellHandlersTest, WindowCaptionsAreAJsonArray) {
  platform_.other_window_captions = {"Editor", "Ünïcode \"quoted\""};
  EXPECT_EQ(Call(70004), Success(json::array({"Editor", "Ünïcode \"quoted\""})));
  platform_.other_window_captions.clear();
  // No windows must give an empty array, not null, so that the page can loop over the result
  // unconditionally.
  EXPECT_EQ(Call(70004), Success(json::array()));
}

}  // namespace
}  // namespace lumo
