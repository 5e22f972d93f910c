// The bridge in dev mode (lumo-pack dev): the project's folder stands for the archive's, one dev
// server origin may call, and the page's dev reports are printed instead of dispatched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/dev_reports.h"
#include "bridge/module_fixture.h"
#include "test_support.h"
#include "util/path_rules.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::Failure;
using testing::Success;

class DevModeTest : public testing::ModuleFixture {
 protected:
  DevModeTest() {
    settings_.Load("[App]\nDirName=www\n");
    project_ = WithTrailingDelimiter(dir_.File("project"));
    testing::WriteFile(dir_.File("project/data/list.json"), "[1,2]");
    // This file really exists one level above the project, so "File not found" for it later shows
    // a refusal and not a mere absence.
    testing::WriteFile(dir_.File("secret.txt"), "not the app's");
  }

  // Sends lumo.hello from a document at `source`; true when it was answered.
  bool HelloAnsweredFrom(const std::string& source) {
    // Posted messages pile up over a test, so an answer shows as growth of the list, counted after
    // the pending events have run.
    const size_t before = posted().size();
    module_->EdgeBrowserWebMessageReceived(testing::FakeWebMessage::Json(
        R"({"id": 10001, "uuid": "u", "data": {}})", source));
    platform_.ProcessPendingEvents();
    return posted().size() > before;
  }

  testing::TempDir dir_;
  std::string project_;
};

TEST_F(DevModeTest, OnlyTheDevServersOriginJoinsTheAppsOwnAndOnlyInDevMode) {
  EXPECT_FALSE(HelloAnsweredFrom("http://localhost:5173/index.html"));
  module_->SetDevMode(project_, "http://localhost:5173");
  EXPECT_TRUE(HelloAnsweredFrom("http://localhost:5173/index.html"));
  EXPECT_TRUE(HelloAnsweredFrom("lumo:///index.html"));
  // One digit of the port differs from the allowed origin, and that is enough to be refused.
  EXPECT_FALSE(HelloAnsweredFrom("http://localhost:5174/index.html"));
  EXPECT_FALSE(HelloAnsweredFrom("https://example.org/"));
}

TEST_F(DevModeTest, ExtractFileReadsTheProjectFolderAndStaysInside) {
  module_->SetDevMode(project_, "");
  const std::string target = dir_.File("out.json");
  EXPECT_EQ(Call(30004, {{"sourceFile", "/data/list.json"}, {"targetFile", target}}),
            Success(true));
  EXPECT_EQ(testing::ReadFile(target), "[1,2]");
  // The first path climbs from the project to its parent, the second goes down into data and then
  // up twice to the same place, and "/" is the project folder itself. They get the same text as a
  // missing file.
  for (const char* outside : {"/../secret.txt", "/data/../../secret.txt", "/"}) {
    EXPECT_EQ(Call(30004, {{"sourceFile", outside}, {"targetFile", target}}),
              Failure("File not found"))
        << outside;
  }
  EXPECT_EQ(module_->DevFolderPath("www/data/list.json"),
            project_ + "data" + kPathDelimiter + "list.json");
  // The folder name must be a whole path segment: "wwwdata" begins with "www" but is another
  // folder, so the answer is empty.
  EXPECT_EQ(module_->DevFolderPath("wwwdata/list.json"), "");
  EXPECT_EQ(module_->DevFolderPath("other/list.json"), "");
}

TEST_F(DevModeTest, DevReportsArePrintedAndNeverAnswered) {
  const std::string report = R"({"lumoDev": "page error", "message": "boom", "source": "x"})";
  module_->SetDevMode(project_, "");
  module_->EdgeBrowserWebMessageReceived(testing::FakeWebMessage::Json(report));
  platform_.ProcessPendingEvents();
  EXPECT_TRUE(posted().empty());
}

TEST(DevReportLineTest, SaysWhatAndWhere) {
  // A line without a value means the message is no dev report, as when lumoDev is a number. A
  // message that is not text prints as nothing, and an empty source drops the position even if a
  // line is given.
  static const struct {
    const char* message;
    std::optional<const char*> line;
  } cases[] = {
      {R"({"lumoDev": "page error", "message": "ReferenceError: f is not defined",
           "source": "lumo:///index.html", "line": 12, "column": 5})",
       "page error: ReferenceError: f is not defined (lumo:///index.html:12:5)"},
      {R"({"lumoDev": "failed to load", "message": "<script>", "source": "lumo:///x.js"})",
       "failed to load: <script> (lumo:///x.js)"},
      {R"({"lumoDev": "console.error", "message": "a b", "source": "", "line": 3})",
       "console.error: a b"},
      {R"({"lumoDev": "unhandled rejection", "message": 42})", "unhandled rejection: "},
      {R"({"id": 10001, "uuid": "u", "data": {}})", std::nullopt},
      {R"({"lumoDev": 1})", std::nullopt},
      {"not json", std::nullopt},
      {R"("lumoDev")", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> line = DevReportLine(c.message);
    EXPECT_EQ(line.has_value(), c.line.has_value()) << c.message;
    // A mismatch was already reported above; this keeps it from reading an empty optional.
    if (line && c.line) {
      EXPECT_EQ(*line, *c.line);
    }
  }
}

}  // namespace
}  // namespace lumo
