#include "port/os/os_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "util/utf8_path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace lumo {
namespace {

#ifdef _WIN32
constexpr char kNewline[] = "\r\n";
#else
constexpr char kNewline[] = "\n";
#endif

struct CommandCase {
  const char* command;
  std::string expected;
};

std::string RunCommand(const std::string& command, const std::string& folder = "") {
  port::CommandSpec request;
  request.command = command;
  request.working_folder = folder;
  std::string output = "stale";
  const Status st = os::RunShellCommand(request, &output);
  EXPECT_TRUE(st.ok()) << command << ": " << st.message();
  return output;
}

TEST(RunShellCommandTest, CollectsOutputAndErrorsAsWritten) {
  const std::string nl = kNewline;
  const CommandCase cases[] = {
      {"echo hello", "hello" + nl},
#ifdef _WIN32
      {"echo a&echo b>&2&echo c", "a" + nl + "b" + nl + "c" + nl},
      {"echo x&exit /b 3", "x" + nl},  // a failing command is not a failure to run it
      {"rem", ""},
#else
      // Standard error shares the one pipe: the order is the order of writing.
      {"echo a; echo b 1>&2; echo c", "a\nb\nc\n"},
      {"echo x; exit 3", "x\n"},
      {"true", ""},
      // The command text reaches the shell unchanged, quotes and all.
      {"printf '%s|' \"a b\" c", "a b|c|"},
      // The bytes are UTF-8; ill-formed sequences become U+FFFD, the rest is kept.
      {"printf 'caf\\303\\251'", "caf\xC3\xA9"},
      {"printf 'a\\377b\\303'",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"printf '\\000z'", std::string("\0z", 2)},
      // The command's own pipelines end on SIGPIPE as from a terminal, even when this process
      // ignores it (set below); else yes would report a broken pipe into the output.
      {"yes | head -n 2", "y\ny\n"},
#endif
  };
#ifndef _WIN32
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
#endif
  for (const CommandCase& c : cases) EXPECT_EQ(RunCommand(c.command), c.expected) << c.command;
#ifndef _WIN32
  sigaction(SIGPIPE, &previous, nullptr);
#endif
}

TEST(RunShellCommandTest, RunsInTheWorkingFolder) {
  testing::TempDir dir;
  const std::string folder = PathToUtf8(dir.path());
#ifdef _WIN32
  std::string output = RunCommand("cd", folder);
  std::string expected = folder + kNewline;
  // The system may spell the drive letter in another case.
  std::transform(output.begin(), output.end(), output.begin(), ::tolower);
  std::transform(expected.begin(), expected.end(), expected.begin(), ::tolower);
  EXPECT_EQ(output, expected);
#else
  EXPECT_EQ(RunCommand("pwd -P", folder),
            PathToUtf8(std::filesystem::canonical(dir.path())) + "\n");
#endif
}

TEST(RunShellCommandTest, MissingWorkingFolderDoesNotStart) {
  testing::TempDir dir;
  const std::string missing = PathToUtf8(dir.path() / "no-such-folder");
  port::CommandSpec request;
  request.command = "echo started";
  request.working_folder = missing;
  std::string output = "stale";
  Status st = os::RunShellCommand(request, &output);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find(missing), std::string::npos) << st.message();
  EXPECT_EQ(output, "");
}

TEST(RunShellCommandTest, CommandsRunFromSeveralThreadsKeepTheirOwnOutput) {
  std::vector<std::string> outputs(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([i, &outputs] {
      port::CommandSpec request;
      request.command = "echo thread" + std::to_string(i);
      if (!os::RunShellCommand(request, &outputs[i]).ok()) outputs[i] = "failed";
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i], "thread" + std::to_string(i) + kNewline);
  }
}

#ifndef _WIN32
TEST(RunShellCommandTest, TenMegabytesArriveWhole) {
  // Far more than a pipe holds: the reader must drain while the command writes, on both
  // streams at once.
  constexpr size_t kSize = 10 * 1024 * 1024;
  const std::string output = RunCommand(
      "head -c 10485760 /dev/zero | tr '\\0' x; head -c 1048576 /dev/zero | tr '\\0' y >&2");
  ASSERT_EQ(output.size(), kSize + 1024 * 1024);
  EXPECT_EQ(output.find_first_not_of('x'), kSize);
  EXPECT_EQ(output.find_first_not_of('y', kSize), std::string::npos);
}

TEST(RunShellCommandTest, ChildInheritsNoOtherDescriptor) {
  // A descriptor opened without close-on-exec, as a library might leave one (a lock file).
  testing::TempDir dir;
  testing::WriteFile(dir.File("held.lock"), "lock");
  const int opened = open(dir.File("held.lock").c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  const int held = fcntl(opened, F_DUPFD, 50);
  close(opened);
  ASSERT_GE(held, 50);
  const std::string probe = "if [ -e /dev/fd/%d ]; then echo open; else echo closed; fi";
  char command[128];
  std::snprintf(command, sizeof(command), probe.c_str(), held);
  EXPECT_EQ(RunCommand(command), "closed\n");
  // The probe itself sees descriptors that are passed on.
  std::snprintf(command, sizeof(command), probe.c_str(), 2);
  EXPECT_EQ(RunCommand(command), "open\n");
  close(held);
}
#endif

}  // namespace
}  // namespace lumo
