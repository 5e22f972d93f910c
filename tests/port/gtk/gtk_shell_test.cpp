// The gtk port's shell entries with real processes: programs started directly
// by ShellExecute, documents, folders and URIs handed to the desktop's default
// handler (in a child process of this test with XDG folders of its own, where
// a test desktop entry is the default handler), the file manager reached over
// a private session bus, and the file manager's fallback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "port/gtk/gtk_platform.h"
#include "test_support.h"

namespace lumo::port {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::TempDir;
using testing::DbusMock;
using testing::PrivateBus;
using testing::PumpUntil;
using testing::ScopedEnv;

// Checks ShellExecute, ShellOpen and ShowInFileManager by what the started programs or the mocked
// file manager report back. Scripts written into a temporary folder record their arguments in a
// file that appears only when complete, and the tests wait for it, since a call may return before
// the program has finished. Default-handler cases run this same test binary again as a child:
// environment variables carry the call in, and a marked line on standard output carries the result
// out. The file manager cases run in this process and read the calls recorded by a mock.
constexpr char kNoSuchFile[] = "No such file or directory";

std::unique_ptr<Platform> NewPlatform() {
  // Static storage keeps argv valid after this function returns, for as long as the platform may
  // refer to it.
  static char program[] = "lumo-gtk-test";
  static char* argv[] = {program, nullptr};
  return CreateGtkPlatform(1, argv);
}

// The temporary stream closes at the end of its statement, which flushes the text and releases the
// file; Linux refuses to execute a file that is still open for writing.
void WriteExecutable(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Waits for a file that a started process writes (by renaming, so it is whole) and reads it.
std::string AwaitFile(const std::string& path, double seconds = 10) {
  // A timeout answers a marker text instead of failing here, so the caller's comparison shows that
  // the file never came.
  if (!PumpUntil([&] { return std::filesystem::exists(path); }, seconds)) return "<not written>";
  return ReadFile(path);
}

// ---- Programs started directly ----------------------------------------------------------------

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again: OUT becoming /tmp/OUT/x does not loop. `from` must not be empty, or the loop would not
  // end.
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
    text->replace(at, from.size(), to);
    at += to.size();
  }
}

// A script that writes, to `out`, each argument in brackets, whether a
// descriptor of the pipe `pipe_inode` reached it, where its standard output
// goes and whether it leads a session of its own.
std::string ReportingScript(const std::string& out, ino_t pipe_inode) {
  // The script reads its standard output link before the braces redirect it to the .part file. It
  // prints the arguments before `set --` overwrites them with the fields of /proc/$$/stat, where
  // the sixth is the session id; it equals the pid only for a session leader. The script's file
  // name must hold no space, since the name is the second field and would shift the rest.
  std::string script =
      "#!/bin/sh\n"
      "stdout=$(readlink /proc/$$/fd/1)\n"
      "{\n"
      "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
      "  for f in /proc/$$/fd/*; do\n"
      "    [ \"$(readlink $f)\" = 'pipe:[INODE]' ] && echo inherited\n"
      "  done\n"
      "  echo \"stdout $stdout\"\n"
      "  set -- $(cat /proc/$$/stat)\n"
      "  [ \"$6\" = \"$$\" ] && echo own-session\n"
      "} > 'OUT.part'\n"
      "mv 'OUT.part' 'OUT'\n";
  // The inode goes in first, so a path that happens to contain INODE is left as it is.
  ReplaceAll(&script, "INODE", std::to_string(pipe_inode));
  ReplaceAll(&script, "OUT", out);
  return script;
}

TEST(GtkShellTest, ShellExecuteStartsProgramsWithShellSplitArguments) {
  TempDir dir;
  // A descriptor we hold without close-on-exec, like the instance lock.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  struct stat pipe_info {};
  // Both ends of a pipe share one inode number, so the script recognizes either descriptor by it.
  ASSERT_EQ(fstat(pipe_fds[0], &pipe_info), 0);
  const std::string bin = dir.File("bin");
  // The new folder is put in front of the old PATH rather than replacing it, because the scripts
  // still need readlink, cat and mv.
  ScopedEnv path("PATH", (bin + ":" + std::getenv("PATH")).c_str());
  auto platform = NewPlatform();

  // A leaked pipe descriptor would add an "inherited" line before "stdout", so comparing the whole
  // report also proves that none reached the program.
  const std::string tail = "stdout /dev/null\nown-session\n";
  const struct {
    const char* name;
    std::string target;  // where the script is written and what ShellExecute gets
    std::string arguments;
    std::string expected;
  } cases[] = {
      {"a path with a space, quoted words", dir.File("my tools/report"), "one \"b c\" 'd e' f\\ g",
       "[one]\n[b c]\n[d e]\n[f g]\n"},
      {"a bare name found in PATH", "lumo-test-report", "--flag=1  two", "[--flag=1]\n[two]\n"},
      {"blank arguments are none", dir.File("blank/report"), " \t ", ""},
      {"an empty quoted word stays", dir.File("empty/report"), "'' x", "[]\n[x]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A target without a slash is written to the bin folder but passed on bare, so it can only be
    // found through PATH.
    const std::string script =
        c.target.find('/') == std::string::npos ? bin + "/" + c.target : c.target;
    const std::string out = script + ".out";
    WriteExecutable(script, ReportingScript(out, pipe_info.st_ino));
    const Status status = platform->ShellExecute(c.target, c.arguments);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(AwaitFile(out), c.expected + tail);
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(GtkShellTest, ShellExecuteFailsWithTheSystemsReason) {
  TempDir dir;
  const std::string script = dir.File("report");
  const std::string out = script + ".out";
  // The inode does not matter here: the script exists only to leave `out` behind if a failing call
  // starts it after all.
  WriteExecutable(script, ReportingScript(out, 0));
  auto platform = NewPlatform();
  // Appending "/x" to the script's path treats a regular file as a folder, which the system
  // reports differently from a missing path. The unbalanced quote has a valid target, so only the
  // arguments can make that call fail.
  const struct {
    const char* name;
    std::string target, arguments;
    std::string message;  // empty: any text that is not GIO's error-name prefix
  } cases[] = {
      {"a missing path", dir.File("missing/program"), "", kNoSuchFile},
      {"a bare name nowhere in PATH", "lumo-no-such-program-4711", "x", kNoSuchFile},
      {"no target at all", "", "", kNoSuchFile},
      {"a path through a file", script + "/x", "", "Not a directory"},
      {"arguments a shell could not split", script, "\"unbalanced", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = platform->ShellExecute(c.target, c.arguments);
    ASSERT_FALSE(status.ok());
    if (!c.message.empty()) {
      EXPECT_EQ(status.message(), c.message);
    } else {
      EXPECT_FALSE(status.message().empty());
      EXPECT_EQ(status.message().find("Error"), std::string::npos) << status.message();
    }
  }
  // The condition is never true, so this waits the full 0.3 seconds and gives a wrongly started
  // program time to write its file before its absence is checked.
  PumpUntil([] { return false; }, 0.3);
  EXPECT_FALSE(std::filesystem::exists(out)) << "a failed call started the program";
}

// ---- The default handler, in a child process with XDG folders of its own ----------------------

constexpr char kChildCall[] = "LUMO_GTK_SHELL_CALL";
constexpr char kChildTarget[] = "LUMO_GTK_SHELL_TARGET";
constexpr char kChildArguments[] = "LUMO_GTK_SHELL_ARGUMENTS";
// Marks the result within the test framework's own output, so the parent can find it there.
constexpr char kResultPrefix[] = "LUMO-CALL-RESULT: ";

// Runs only in the child that DefaultHandlerTest starts: makes one call and prints its result.
TEST(GtkShellChildCall, RunsTheCallItsParentNamed) {
  // This test is part of the ordinary binary, so a normal run reaches it as well; without the
  // variable it skips and makes no call.
  const char* call = std::getenv(kChildCall);
  if (call == nullptr) GTEST_SKIP() << "runs only as the child of the default-handler tests";
  const char* target_value = std::getenv(kChildTarget);
  const std::string target = target_value != nullptr ? target_value : "";
  const char* arguments = std::getenv(kChildArguments);
  auto platform = NewPlatform();
  Status status;
  if (std::string(call) == "open") {
    status = platform->ShellOpen(target);
  } else if (std::string(call) == "execute") {
    status = platform->ShellExecute(target, arguments != nullptr ? arguments : "");
  } else {
    status = platform->ShowInFileManager(target);
  }
  // The leading newline starts the result on a line of its own. The parent reads only up to the
  // next newline, so a message of several lines would be cut.
  std::printf("\n%s%s\n", kResultPrefix, status.ok() ? "ok" : status.message().c_str());
}

// Builds a small desktop in a temporary folder: an opener script, a desktop entry that names it,
// and a mimeapps.list that makes it the default for plain text, folders and the lumo-test scheme.
// The opener writes what it was given to marker_, which is how a test sees that it ran.
class DefaultHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marker_ = dir_.File("opened");
    const std::string opener = dir_.File("opener");
    WriteExecutable(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker_ +
                                ".part'\n"
                                "mv '" +
                                marker_ + ".part' '" + marker_ + "'\n");
    std::filesystem::create_directories(dir_.File("data/applications"));
    // Exec holds the opener's path unquoted, so the temporary folder's path must contain no space.
    // The space in "my docs" lies in the argument instead, and checks that %u passes it as one
    // word.
    std::ofstream(dir_.File("data/applications/lumo-test-opener.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Lumo test opener\nNoDisplay=true\n"
        << "Exec=" << opener << " %u\n"
        << "MimeType=text/plain;inode/directory;x-scheme-handler/lumo-test;\n";
    std::filesystem::create_directories(dir_.File("config"));
    std::ofstream(dir_.File("config/mimeapps.list"))
        << "[Default Applications]\n"
        << "text/plain=lumo-test-opener.desktop\n"
        << "inode/directory=lumo-test-opener.desktop\n"
        << "x-scheme-handler/lumo-test=lumo-test-opener.desktop\n";
    docs_ = dir_.File("my docs");
    std::filesystem::create_directories(docs_);
    std::ofstream(docs_ + "/a b.txt") << "plain text\n";
  }

  // Makes `call` in a child process whose desktop knows only the test opener;
  // answers "ok" or the failure's message. `bus` is its session bus address.
  std::string CallInChild(const std::string& call, const std::string& target,
                          const std::string& arguments, const std::string& bus) {
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    gchar* argv[] = {self, const_cast<gchar*>("--gtest_filter=GtkShellChildCall.*"), nullptr};
    // This is a copy, so the test's own environment stays unchanged. Each g_environ call takes the
    // array over and returns a possibly moved one, which is why the result is assigned back every
    // time.
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "XDG_DATA_HOME", dir_.File("data").c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", dir_.File("config").c_str(), TRUE);
    // With a desktop named here, GIO would also look for that desktop's own list of default
    // applications.
    envp = g_environ_unsetenv(envp, "XDG_CURRENT_DESKTOP");
    envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", bus.c_str(), TRUE);
    envp = g_environ_setenv(envp, kChildCall, call.c_str(), TRUE);
    envp = g_environ_setenv(envp, kChildTarget, target.c_str(), TRUE);
    envp = g_environ_setenv(envp, kChildArguments, arguments.c_str(), TRUE);
    gchar* out = nullptr;
    GError* error = nullptr;
    // Blocks until the child has exited and collects its standard output. The exit status is not
    // requested; a child that ends early shows up as a missing result line instead.
    const gboolean ran = g_spawn_sync(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                      nullptr, nullptr, &error);
    g_strfreev(envp);
    g_free(self);
    if (!ran) {
      std::string message = error->message;
      g_error_free(error);
      return "<child not started: " + message + ">";
    }
    std::string output = out;
    g_free(out);
    const size_t at = output.find(kResultPrefix);
    if (at == std::string::npos) return "<no result from the child>\n" + output;
    // From "LUMO-CALL-RESULT: ok" this keeps what follows the prefix up to the end of the line,
    // that is "ok".
    const size_t start = at + std::string(kResultPrefix).size();
    return output.substr(start, output.find('\n', start) - start);
  }

  // A bus address where no bus listens.
  std::string NoBus() const { return "unix:path=" + dir_.File("no-bus"); }

  TempDir dir_;
  std::string marker_;
  std::string docs_;
};

TEST_F(DefaultHandlerTest, DocumentsFoldersAndUrisGoToTheDefaultHandler) {
  // The handler's "%u" receives local files as paths, other URIs as they are.
  const std::string docs_path = docs_;
  const std::string doc_path = docs_ + "/a b.txt";
  // The result and the handler's report are checked separately, because a call may fail without
  // starting anything. "explore" on "my docs/a b.txt" with no bus must open "my docs", the folder
  // that holds the file, not the file itself.
  const struct {
    const char* name;
    std::string call, target, arguments;
    std::string result;  // "ok" or the failure's text
    std::string opened;  // what the handler received; empty: not started
  } cases[] = {
      {"open a document", "open", docs_ + "/a b.txt", "", "ok", doc_path + "\n"},
      {"open a folder", "open", docs_, "", "ok", docs_path + "\n"},
      {"open a URI of a registered scheme", "open", "lumo-test:item?id=7", "", "ok",
       "lumo-test:item?id=7\n"},
      {"open a missing path", "open", docs_ + "/missing.txt", "", kNoSuchFile, ""},
      {"execute a document: arguments are not used", "execute", docs_ + "/a b.txt", "--x y", "ok",
       doc_path + "\n"},
      {"execute a folder", "execute", docs_, "", "ok", docs_path + "\n"},
      {"execute a URI", "execute", "lumo-test://host/p", "", "ok", "lumo-test://host/p\n"},
      {"no file manager on the bus: the holding folder opens", "explore", docs_ + "/a b.txt", "",
       "ok", docs_path + "\n"},
      {"a missing path is not shown", "explore", docs_ + "/missing.txt", "", kNoSuchFile, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker of the previous case would otherwise satisfy AwaitFile at once, or look like a
    // wrongly started handler.
    std::filesystem::remove(marker_);
    EXPECT_EQ(CallInChild(c.call, c.target, c.arguments, NoBus()), c.result);
    if (c.opened.empty()) {
      PumpUntil([] { return false; }, 0.3);
      EXPECT_FALSE(std::filesystem::exists(marker_));
    } else {
      EXPECT_EQ(AwaitFile(marker_), c.opened);
    }
  }
}

TEST_F(DefaultHandlerTest, WithoutAFileManagerOnTheSessionBusTheFolderOpens) {
  PrivateBus bus;
  std::string reason;
  if (!bus.Start(&reason)) GTEST_SKIP() << reason;
  // Here the bus answers but nobody owns the file manager's name, unlike the cases with no bus at
  // all. The target is itself a folder, so the folder that holds it opens: dir_, not docs_.
  EXPECT_EQ(CallInChild("explore", docs_, "", bus.address()), "ok");
  EXPECT_EQ(AwaitFile(marker_), dir_.path().string() + "\n");
}

// ---- The file manager over D-Bus --------------------------------------------------------------

constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";

TEST(GtkFileManagerTest, ShowItemsReceivesTheFileUri) {
  PrivateBus bus;
  DbusMock file_manager;
  std::string reason;
  if (!bus.Start(&reason)) GTEST_SKIP() << reason;
  // The mock is given the bus name, the object path and the interface it serves; the name is
  // passed once more as the one to wait for.
  if (!file_manager.Start(bus, {kFileManager, kFileManagerPath, kFileManager}, kFileManager,
                          &reason)) {
    GTEST_SKIP() << reason;
  }
  // "ass" stands for an array of strings, the URIs, followed by one string, the startup id. The
  // method returns nothing and is only recorded.
  ASSERT_TRUE(file_manager.AddMethod(kFileManagerPath, "", "ShowItems", "ass", "", "", &reason))
      << reason;
  // Must be in place before the platform makes its first session bus call, or the call could go to
  // the user's real file manager.
  ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  TempDir dir;
  std::filesystem::create_directories(dir.File("sub dir"));
  std::ofstream(dir.File("sub dir/ré sumé.txt")) << "x";
  auto platform = NewPlatform();
  const std::string folder_uri = "file://" + dir.path().string() + "/sub%20dir";
  // A space becomes %20, and é, two bytes in UTF-8, becomes %C3%A9, so "ré sumé.txt" turns into
  // r%C3%A9%20sum%C3%A9.txt.
  const std::string file_uri = folder_uri + "/r%C3%A9%20sum%C3%A9.txt";

  // Each expected call holds one URI and an empty startup id. "sub dir/./../sub dir" must arrive
  // as the plain folder URI, and a missing path must fail before any call is made.
  const struct {
    const char* name;
    std::string path;
    std::string result;
    std::vector<std::string> calls;
  } cases[] = {
      {"a file",
       dir.File("sub dir/ré sumé.txt"),
       "ok",
       {"ShowItems [<['" + file_uri + "']>, <''>]"}},
      {"a folder", dir.File("sub dir"), "ok", {"ShowItems [<['" + folder_uri + "']>, <''>]"}},
      {"a path made canonical",
       dir.File("sub dir/./../sub dir"),
       "ok",
       {"ShowItems [<['" + folder_uri + "']>, <''>]"}},
      {"a missing path", dir.File("nothing"), kNoSuchFile, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the calls of earlier cases, so the last case can expect an empty list.
    file_manager.ClearCalls(kFileManagerPath);
    const Status status = platform->ShowInFileManager(c.path);
    EXPECT_EQ(status.ok() ? "ok" : status.message(), c.result);
    std::vector<std::string> calls;
    for (const testing::MockCall& call : file_manager.Calls(kFileManagerPath)) {
      calls.push_back(call.method + " " + call.arguments);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

}  // namespace
}  // namespace lumo::port
