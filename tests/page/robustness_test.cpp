// Request URLs that try to leave the folders the page is served from: encoded dots and
// separators, which the page form never decodes, and ".." itself, checked against real files
// beside and above an executable's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "page/request_server.h"
#include "test_support.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

// Calls ResolveRequestPaths directly on made-up folders, so no files are needed, and compares both
// results as whole strings: decoding an escape, or even changing its letter case (%2E against
// %2e), fails the test.
TEST(RequestRobustnessTest, EncodedDotsAndSeparatorsStayLiteralNames) {
  const struct {
    const char* uri;
    PathRules rules;
    const char* entry;
    const char* beside;
  } cases[] = {
      {"file:///%2e%2e/%2e%2e/etc/passwd", PathRules::kPosix, "www/%2e%2e/%2e%2e/etc/passwd",
       "/opt/app/%2e%2e/%2e%2e/etc/passwd"},
      {"file:///%2E%2E%2Fsecret.txt", PathRules::kPosix, "www/%2E%2E%2Fsecret.txt",
       "/opt/app/%2E%2E%2Fsecret.txt"},
      {"file:///%2e%2e%5Csecret.txt", PathRules::kWindows, "www/%2e%2e%5Csecret.txt",
       "C:\\App\\%2e%2e%5Csecret.txt"},
      {"file:///..%5c..%5cwindows%5cwin.ini", PathRules::kWindows,
       "www/..%5c..%5cwindows%5cwin.ini", "C:\\App\\..%5c..%5cwindows%5cwin.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // The folder must match the rules of the case, since each expected `beside` is this prefix
    // followed by the undecoded URI path.
    const char* folder = c.rules == PathRules::kWindows ? "C:\\App\\" : "/opt/app/";
    const std::optional<RequestPaths> paths = ResolveRequestPaths(c.uri, "www", folder, c.rules);
    // Must be an ASSERT: the next lines dereference `paths`.
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->archive_entry, c.entry);
    EXPECT_EQ(paths->beside_executable_path, c.beside);
  }
}

TEST(RequestRobustnessTest, AFileAboveTheExecutablesFolderIsNeverServedFromIt) {
  testing::TempDir root;
  // Sits one level above app/, so a ".." that got through would find a real file instead of
  // failing for want of one.
  testing::WriteFile(root.File("secret.txt"), "secret");
  testing::WriteFile(root.File("app/page.html"), "page");
  RequestServer server(nullptr, "www", ExecutableFolderOf(root.File("app/app")));
  // Shows that this server does serve from app/; without it, the loop below would also pass for a
  // server that serves nothing.
  ASSERT_EQ(server.Serve("file:///page.html").outcome, ServeOutcome::kServed);
  // In the second URI the first ".." only cancels "sub"; the second one climbs out of app/.
  for (const char* uri :
       {"file:///../secret.txt", "file:///sub/../../secret.txt", "file:///%2e%2e/secret.txt",
        "file:///..%2fsecret.txt", "file:///..\\secret.txt", "lumo:///../secret.txt"}) {
    SCOPED_TRACE(uri);
    const ServeResult result = server.Serve(uri);
    EXPECT_NE(result.outcome, ServeOutcome::kServed) << result.location;
    EXPECT_TRUE(result.response.content.empty());
  }
}

}  // namespace
}  // namespace lumo
