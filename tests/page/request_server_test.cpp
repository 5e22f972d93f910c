#include "page/request_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/packager_archive.h"
#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "page/entry_prefetch.h"
#include "test_support.h"
#include "util/stream.h"
#include "util/utf8_path.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumo {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr char kPassword[] = "page-secret";

std::string Body(const ServeResult& result) {
  return std::string(result.response.content.begin(), result.response.content.end());
}

// A file:/// URL for a native absolute path: "file:///C:/x" on Windows, "file:///tmp/x" here.
std::string FileUrl(const std::filesystem::path& path) {
  const std::string generic = GenericPathToUtf8(path);
  return generic.front() == '/' ? "file://" + generic : "file:///" + generic;
}

// ---- Paths of the steps, under both systems' path rules, without touching the disk -----------

TEST(ResolveRequestPathsTest, EachStepLooksWhereThePathRulesOfItsStyleSay) {
  const struct {
    const char* uri;
    PathRules rules;
    const char* relative;
    const char* entry;
    const char* beside;
    const char* absolute;
  } cases[] = {
      // The start page.
      {"file:///index.html", PathRules::kWindows, "index.html", "www/index.html",
       "C:\\App\\index.html", ""},
      {"file:///index.html", PathRules::kPosix, "index.html", "www/index.html",
       "/opt/app/index.html", "/index.html"},
      // The gtk port's scheme is the same path; scheme case does not matter.
      {"lumo:///app/main.js", PathRules::kPosix, "app/main.js", "www/app/main.js",
       "/opt/app/app/main.js", "/app/main.js"},
      {"FILE:///Style.CSS", PathRules::kPosix, "Style.CSS", "www/Style.CSS", "/opt/app/Style.CSS",
       "/Style.CSS"},
      // Query and fragment are cut for the first steps only; the absolute step keeps the URI.
      {"file:///app/main.js?v=3&x=?", PathRules::kWindows, "app/main.js", "www/app/main.js",
       "C:\\App\\app\\main.js", ""},
      {"file:///app/main.js?v=3", PathRules::kPosix, "app/main.js", "www/app/main.js",
       "/opt/app/app/main.js", "/app/main.js?v=3"},
      {"file:///a.html#top", PathRules::kPosix, "a.html", "www/a.html", "/opt/app/a.html",
       "/a.html#top"},
      // Only %20 is decoded, and only before the absolute step.
      {"file:///app/my%20file%28.css", PathRules::kPosix, "app/my file%28.css",
       "www/app/my file%28.css", "/opt/app/app/my file%28.css", "/app/my%20file%28.css"},
      {"file:///C:/My%20Docs/a.txt", PathRules::kWindows, "C:/My Docs/a.txt",
       "www/C:/My Docs/a.txt", "", "C:/My%20Docs/a.txt"},
      // A drive path: not beside the executable, but an absolute path on Windows.
      {"file:///C:/Users/Public/a.txt", PathRules::kWindows, "C:/Users/Public/a.txt",
       "www/C:/Users/Public/a.txt", "", "C:/Users/Public/a.txt"},
      {"file:///d:\\data\\a.txt", PathRules::kWindows, "d:\\data\\a.txt", "www/d:\\data\\a.txt", "",
       "d:\\data\\a.txt"},
      {"file:///etc/hosts", PathRules::kPosix, "etc/hosts", "www/etc/hosts", "/opt/app/etc/hosts",
       "/etc/hosts"},
      // Climbing out of the archive folder or the executable's folder is refused there; the
      // absolute step serves the whole disk anyway, but never relative to the working folder.
      {"file:///../lumo.ini", PathRules::kPosix, "../lumo.ini", "", "", "/../lumo.ini"},
      {"file:///a/..\\..\\b.txt", PathRules::kWindows, "a/..\\..\\b.txt", "", "", ""},
      {"file:///a/..\\b.txt", PathRules::kPosix, "a/..\\b.txt", "", "", "/a/..\\b.txt"},
      {"file:///..%2Fx", PathRules::kPosix, "..%2Fx", "www/..%2Fx", "/opt/app/..%2Fx", "/..%2Fx"},
      // Windows devices and streams are never opened as files.
      {"file:///CON", PathRules::kWindows, "CON", "www/CON", "", ""},
      {"file:///sub/Com1.txt", PathRules::kWindows, "sub/Com1.txt", "www/sub/Com1.txt", "", ""},
      {"file:///C:/dir/nul.txt", PathRules::kWindows, "C:/dir/nul.txt", "www/C:/dir/nul.txt", "",
       ""},
      {"file:///index.html:secret", PathRules::kWindows, "index.html:secret",
       "www/index.html:secret", "", ""},
      {"file:///CON", PathRules::kPosix, "CON", "www/CON", "/opt/app/CON", "/CON"},
      // The archive folder itself is no entry.
      {"file:///", PathRules::kPosix, "", "", "/opt/app/", "/"},
  };
  for (const auto& c : cases) {
    const char* folder = c.rules == PathRules::kWindows ? "C:\\App\\" : "/opt/app/";
    const std::optional<RequestPaths> paths = ResolveRequestPaths(c.uri, "www", folder, c.rules);
    ASSERT_TRUE(paths.has_value()) << c.uri;
    EXPECT_EQ(paths->relative_path, c.relative) << c.uri;
    EXPECT_EQ(paths->archive_entry, c.entry) << c.uri;
    EXPECT_EQ(paths->beside_executable_path, c.beside) << c.uri;
    EXPECT_EQ(paths->absolute_path, c.absolute) << c.uri;
  }
}

TEST(ResolveRequestPathsTest, OtherRequestsAreLeftToTheEngine) {
  for (const char* uri : {"https://example.com/index.html", "http://localhost/a.js", "data:,x",
                          "about:blank", "file://server/share/a.txt", "lumo://host/a.html",
                          "file:/index.html", "blob:file:///1234", ""}) {
    EXPECT_FALSE(ResolveRequestPaths(uri, "www", "/opt/app/", PathRules::kPosix).has_value())
        << uri;
    EXPECT_FALSE(FileRequestUri(uri).has_value()) << uri;
  }
  EXPECT_EQ(FileRequestUri("Lumo:///a/b.html?q"), "file:///a/b.html?q");
}

TEST(ResolveRequestPathsTest, MissingSettingsSkipTheirStepAndTheFolderGetsItsDelimiter) {
  auto paths = ResolveRequestPaths("file:///a/b.txt", "", "C:\\App", PathRules::kWindows);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->archive_entry, "");
  EXPECT_EQ(paths->beside_executable_path, "C:\\App\\a\\b.txt");

  paths = ResolveRequestPaths("file:///a/b.txt", "www", "", PathRules::kPosix);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->archive_entry, "www/a/b.txt");
  EXPECT_EQ(paths->beside_executable_path, "");
  EXPECT_EQ(paths->absolute_path, "/a/b.txt");

  paths = ResolveRequestPaths("file:///b.txt", "www", "/opt/app", PathRules::kPosix);
  EXPECT_EQ(paths->beside_executable_path, "/opt/app/b.txt");
}

TEST(ExecutableFolderOfTest, KeepsTheTrailingDelimiter) {
  EXPECT_EQ(ExecutableFolderOf("C:\\Apps\\demo.exe", PathRules::kWindows), "C:\\Apps\\");
  EXPECT_EQ(ExecutableFolderOf("C:/Apps/demo.exe", PathRules::kWindows), "C:/Apps/");
  EXPECT_EQ(ExecutableFolderOf("C:demo.exe", PathRules::kWindows), "C:");
  EXPECT_EQ(ExecutableFolderOf("/opt/a\\b/demo", PathRules::kPosix), "/opt/a\\b/");
  EXPECT_EQ(ExecutableFolderOf("demo", PathRules::kPosix), "");
}

// ---- Serving from a real archive and real files -----------------------------------------------

// An application archive opened as the runtime opens it, and a temporary executable folder.
class RequestServerTest : public ::testing::Test {
 protected:
  void OpenArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    OpenBytes(testing::PackagerArchive(files, kPassword));
  }

  void OpenBytes(const std::string& bytes) {
    archive_stream_ = MemoryStream(bytes);
    zip_.SetPassword(kPassword);
    ASSERT_TRUE(zip_.SetStream(&archive_stream_).ok());
  }

  RequestServer Server(std::string app_dir_name = "www") {
    return RequestServer(&zip_, std::move(app_dir_name), ExecutableFolderOf(exe_));
  }

  std::string Beside(const std::string& relative) const { return exe_dir_.File(relative); }

  TempDir exe_dir_;
  std::string exe_ = exe_dir_.File("app.exe");
  MemoryStream archive_stream_;
  ZipArchive zip_;
};

TEST_F(RequestServerTest, AnswersFromTheArchiveThenBesideTheExecutableThenTheDisk) {
  OpenArchive({{"lumo.ini", "[App]"},
               {"www/", ""},
               {"www/index.html", "<h1>archive</h1>"},
               {"www/app/", ""},
               {"www/app/main.js", "main();"},
               {"www/both.txt", "archive copy"}});
  WriteFile(Beside("both.txt"), "disk copy");
  WriteFile(Beside("data/x.png"), "\x89PNG");
  TempDir elsewhere;
  const std::filesystem::path far_file = elsewhere.path() / "far.txt";
  WriteFile(PathToUtf8(far_file), "far");
  RequestServer server = Server();

  const struct {
    std::string uri;
    ServeOutcome outcome;
    ServeSource source;
    std::string body;
  } cases[] = {
      {"file:///index.html", ServeOutcome::kServed, ServeSource::kArchive, "<h1>archive</h1>"},
      {"lumo:///index.html", ServeOutcome::kServed, ServeSource::kArchive, "<h1>archive</h1>"},
      // The archive matches names without regard to case.
      {"file:///INDEX.Html", ServeOutcome::kServed, ServeSource::kArchive, "<h1>archive</h1>"},
      {"file:///app/main.js?v=3", ServeOutcome::kServed, ServeSource::kArchive, "main();"},
      {"file:///both.txt", ServeOutcome::kServed, ServeSource::kArchive, "archive copy"},
      {"file:///data/x.png", ServeOutcome::kServed, ServeSource::kBesideExecutable, "\x89PNG"},
      {FileUrl(far_file), ServeOutcome::kServed, ServeSource::kAbsolutePath, "far"},
      // Found nowhere: the engine gets the request back.
      {"file:///missing.html", ServeOutcome::kNotFound, ServeSource::kNone, ""},
      // A folder is no file, in the archive or on disk.
      {"file:///app/", ServeOutcome::kNotFound, ServeSource::kNone, ""},
      {"file:///data", ServeOutcome::kNotFound, ServeSource::kNone, ""},
      // Entries outside the application's folder are not reachable.
      {"file:///../lumo.ini", ServeOutcome::kNotFound, ServeSource::kNone, ""},
      {"https://example.com/index.html", ServeOutcome::kNotHandled, ServeSource::kNone, ""},
  };
  for (const auto& c : cases) {
    const ServeResult result = server.Serve(c.uri);
    EXPECT_EQ(result.outcome, c.outcome) << c.uri;
    EXPECT_EQ(result.source, c.source) << c.uri;
    EXPECT_EQ(Body(result), c.body) << c.uri;
    if (c.outcome == ServeOutcome::kServed) {
      EXPECT_EQ(result.response.status_code, 200) << c.uri;
      EXPECT_EQ(result.response.reason_phrase, "OK") << c.uri;
    } else {
      EXPECT_TRUE(result.response.headers.empty()) << c.uri;
    }
  }
}

// Dev mode: the project's folder stands for the archive's, read as it is now on disk, and a
// request cannot climb out of it.
TEST_F(RequestServerTest, ADevProjectsFolderIsReadBeforeTheArchive) {
  OpenArchive({{"www/index.html", "<h1>archive</h1>"}, {"www/only-archive.js", "a();"}});
  TempDir project;
  WriteFile(project.File("index.html"), "<h1>project</h1>");
  WriteFile(project.File("app/my file.js"), "spaced();");
  WriteFile(exe_dir_.File("secret.txt"), "beside");
  const RequestServer server(&zip_, "www", ExecutableFolderOf(exe_), kNativePathRules,
                             project.path().string());
  const struct {
    std::string uri;
    ServeSource source;
    std::string body;
  } cases[] = {
      {"lumo:///index.html", ServeSource::kAppFolder, "<h1>project</h1>"},
      {"file:///app/my%20file.js?v=1", ServeSource::kAppFolder, "spaced();"},
      {"lumo:///only-archive.js", ServeSource::kArchive, "a();"},
      {"lumo:///../secret.txt", ServeSource::kNone, ""},
  };
  for (const auto& c : cases) {
    const ServeResult result = server.Serve(c.uri);
    EXPECT_EQ(result.source, c.source) << c.uri;
    EXPECT_EQ(Body(result), c.body) << c.uri;
  }
  // An edit is served at once: nothing is cached.
  WriteFile(project.File("index.html"), "<h1>edited</h1>");
  EXPECT_EQ(Body(server.Serve("lumo:///index.html")), "<h1>edited</h1>");
}

TEST_F(RequestServerTest, OnlyBlanksAreDecodedInNames) {
  OpenArchive({{"www/app/my file.css", "spaced"}, {"www/a%28b%29.txt", "escaped"}});
  RequestServer server = Server();
  const ServeResult spaced = server.Serve("file:///app/my%20file.css");
  EXPECT_EQ(spaced.outcome, ServeOutcome::kServed);
  EXPECT_EQ(spaced.location, "www/app/my file.css");
  EXPECT_EQ(Body(spaced), "spaced");
  EXPECT_EQ(spaced.response.headers, "Content-Type: text/css; charset=utf-8");
  EXPECT_EQ(Body(server.Serve("file:///a%28b%29.txt")), "escaped");
  EXPECT_EQ(server.Serve("file:///a(b).txt").outcome, ServeOutcome::kNotFound);

  WriteFile(Beside("my docs/page one.html"), "disk spaced");
  const ServeResult disk = server.Serve("file:///my%20docs/page%20one.html?x=%20");
  EXPECT_EQ(disk.source, ServeSource::kBesideExecutable);
  EXPECT_EQ(Body(disk), "disk spaced");
}

TEST_F(RequestServerTest, WithoutArchiveOrFolderNameTheDiskAnswers) {
  OpenArchive({{"www/page.html", "archive"}});
  WriteFile(Beside("page.html"), "disk");
  for (RequestServer server : {RequestServer(nullptr, "www", ExecutableFolderOf(exe_)),
                               RequestServer(&zip_, "", ExecutableFolderOf(exe_))}) {
    const ServeResult result = server.Serve("file:///page.html");
    EXPECT_EQ(result.source, ServeSource::kBesideExecutable);
    EXPECT_EQ(Body(result), "disk");
  }
}

TEST_F(RequestServerTest, ADamagedEntryIsUnreadableAndNothingElseIsServedInItsPlace) {
  // A stored entry with one payload byte changed fails the CRC check; a deflated one fails to
  // inflate or its check; an entry enciphered with another password fails the password check.
  std::string stored = testing::BuildZip({{"www/stored.txt", "stored content 1234567890"},
                                          {"www/deflated.txt", std::string(4000, 'z'), 8},
                                          {"www/locked.txt", "locked", 0, true},
                                          {"www/empty-locked.txt", "", 0, true},
                                          {"www/fine.txt", "fine"}},
                                         "another password");
  stored[stored.find("stored content") + 3] ^= 0x20;
  const size_t deflated_at =
      stored.find("www/deflated.txt") + std::string("www/deflated.txt").size();
  stored[deflated_at + 2] ^= 0x5A;
  OpenBytes(stored);
  WriteFile(Beside("stored.txt"), "disk copy must not stand in");
  RequestServer server = Server();

  for (const char* uri : {"file:///stored.txt", "file:///deflated.txt", "file:///locked.txt"}) {
    ServeResult result;
    ASSERT_NO_THROW(result = server.Serve(uri)) << uri;
    EXPECT_EQ(result.outcome, ServeOutcome::kUnreadable) << uri;
    EXPECT_EQ(result.source, ServeSource::kArchive) << uri;
    EXPECT_FALSE(result.error.empty()) << uri;
    EXPECT_TRUE(result.response.content.empty()) << uri;
  }
  // An empty entry has nothing to damage: its (empty) content is served.
  EXPECT_EQ(server.Serve("file:///empty-locked.txt").outcome, ServeOutcome::kServed);
  EXPECT_EQ(Body(server.Serve("file:///fine.txt")), "fine");
}

// Entries read ahead answer exactly as reading them would, once; a damaged one is still reported
// by its request, and a request for an entry not read ahead reads it itself.
TEST_F(RequestServerTest, EntriesReadAheadAreServedAsTheArchiveWouldServeThem) {
  std::string bytes = testing::BuildZip({{"www/index.html", "<h1>ahead</h1>"},
                                         {"www/app.js", std::string(5000, 'j'), 8},
                                         {"www/damaged.txt", "damaged content 1234567890"},
                                         {"www/later.css", "b{}"}},
                                        kPassword);
  bytes[bytes.find("damaged content") + 3] ^= 0x20;
  OpenBytes(bytes);
  RequestServer server = Server();
  auto prefetch = std::make_shared<EntryPrefetch>(zip_, "www/", EntryPrefetch::Budget{});
  server.SetPrefetch(prefetch);
  prefetch->WaitUntilDone();

  for (const char* uri : {"lumo:///index.html", "file:///app.js?v=2"}) {
    const std::optional<ServeResult> ready = server.ServeIfReady(uri);
    ASSERT_TRUE(ready.has_value()) << uri;
    const ServeResult read = Server().Serve(uri);  // the same request without reading ahead
    EXPECT_EQ(ready->outcome, ServeOutcome::kServed) << uri;
    EXPECT_EQ(ready->source, read.source) << uri;
    EXPECT_EQ(ready->location, read.location) << uri;
    EXPECT_EQ(ready->response.headers, read.response.headers) << uri;
    EXPECT_EQ(Body(*ready), Body(read)) << uri;
    // Taken: a second request reads the entry again.
    EXPECT_FALSE(server.ServeIfReady(uri).has_value()) << uri;
    EXPECT_EQ(Body(server.Serve(uri)), Body(read)) << uri;
  }
  EXPECT_FALSE(server.ServeIfReady("file:///damaged.txt").has_value());
  EXPECT_EQ(server.Serve("file:///damaged.txt").outcome, ServeOutcome::kUnreadable);
  // Requests that are no archive entry are never answered ahead.
  for (const char* uri : {"file:///missing.js", "https://example.com/app.js", "file:///"}) {
    EXPECT_FALSE(server.ServeIfReady(uri).has_value()) << uri;
  }
  prefetch->Drop();
  EXPECT_FALSE(server.ServeIfReady("file:///later.css").has_value());
  EXPECT_EQ(Body(server.Serve("file:///later.css")), "b{}");
}

TEST_F(RequestServerTest, ServesEveryByteOfLargeAndBinaryFiles) {
  const std::string big = testing::RandomBytes(3 * 1024 * 1024 + 17, 7);
  OpenArchive({{"www/big.bin", big}});
  WriteFile(Beside("disk.bin"), big);
  RequestServer server = Server();
  EXPECT_EQ(Body(server.Serve("file:///big.bin")), big);
  EXPECT_EQ(Body(server.Serve("file:///disk.bin")), big);
}

#ifndef _WIN32
TEST_F(RequestServerTest, APipeOrADeviceIsNeverOpened) {
  // Reading either would block the user-interface thread or never end.
  ASSERT_EQ(mkfifo(Beside("pipe.html").c_str(), 0600), 0);
  RequestServer server(nullptr, "", ExecutableFolderOf(exe_));
  EXPECT_EQ(server.Serve("file:///pipe.html").outcome, ServeOutcome::kNotFound);
  EXPECT_EQ(server.Serve("file:///dev/zero").outcome, ServeOutcome::kNotFound);
}

TEST_F(RequestServerTest, AFileThatCannotBeOpenedIsUnreadable) {
  WriteFile(Beside("secret.html"), "x");
  ASSERT_EQ(chmod(Beside("secret.html").c_str(), 0), 0);
  if (std::FILE* probe = std::fopen(Beside("secret.html").c_str(), "rb")) {
    std::fclose(probe);
    GTEST_SKIP() << "running with rights that read any file";
  }
  RequestServer server(nullptr, "", ExecutableFolderOf(exe_));
  const ServeResult result = server.Serve("file:///secret.html");
  EXPECT_EQ(result.outcome, ServeOutcome::kUnreadable);
  EXPECT_EQ(result.source, ServeSource::kBesideExecutable);
  EXPECT_NE(result.error.find("secret.html"), std::string::npos);
}
#endif

}  // namespace
}  // namespace lumo
