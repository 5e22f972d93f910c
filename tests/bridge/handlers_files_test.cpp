// The dialog, file and folder functions over the headless platform and real files in a
// temporary folder that stands for the executable's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "bridge/module_fixture.h"
#include "test_support.h"
#include "util/path_rules.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;
namespace fs = std::filesystem;

class FilesHandlersTest : public ModuleFixture {
 protected:
  FilesHandlersTest() {
    app_dir_ = dir_.path().string() + kPathDelimiter;
    browser_.app_dir = app_dir_;
  }

  std::string InApp(const std::string& relative) const {
    std::string path = app_dir_ + relative;
    for (char& c : path) {
      if (c == '/' || c == '\\') c = kPathDelimiter;
    }
    return path;
  }

  testing::TempDir dir_;
  std::string app_dir_;
};

TEST_F(FilesHandlersTest, RequiredPathsAreMissingWhenAbsentNullOrEmpty) {
  const struct {
    int32_t id;
    const char* name;
    const char* text;
  } functions[] = {{30001, "filePath", "Missing filePath"},
                   {30002, "filePath", "Missing filePath"},
                   {30003, "filePath", "Missing filePath"},
                   {40001, "dirPath", "Missing dirPath"},
                   {40002, "dirPath", "Missing dirPath"},
                   {30004, "sourceFile", "Missing sourceFile"}};
  for (const auto& f : functions) {
    for (const json& data : {json::object(), json{{f.name, nullptr}}, json{{f.name, ""}}}) {
      EXPECT_EQ(Call(f.id, data), Failure(f.text)) << f.id << " " << data;
    }
    EXPECT_FALSE(Call(f.id, {{f.name, json::object()}})->success) << f.id;
  }
  EXPECT_EQ(Call(30004, {{"sourceFile", "a"}}), Failure("Missing targetFile"));
}

TEST_F(FilesHandlersTest, RelativePathsAreTakenBelowTheExecutablesFolder) {
  testing::WriteFile(InApp("data/a.txt"), "x");
  EXPECT_EQ(Call(30001, {{"filePath", "data/a.txt"}}), Success(true));
  EXPECT_EQ(Call(30001, {{"filePath", "data\\a.txt"}}), Success(true));
  EXPECT_EQ(Call(30001, {{"filePath", InApp("data/a.txt")}}), Success(true));  // absolute
  EXPECT_EQ(Call(30001, {{"filePath", "data/b.txt"}}), Success(false));
  EXPECT_EQ(Call(30001, {{"filePath", "data"}}), Success(false));  // a folder is no file
  EXPECT_EQ(Call(40001, {{"dirPath", "data"}}), Success(true));
  EXPECT_EQ(Call(40001, {{"dirPath", "data/a.txt"}}), Success(false));
}

TEST_F(FilesHandlersTest, DeletingAnswersWhetherItHappened) {
  testing::WriteFile(InApp("d/sub/a.txt"), "x");
  EXPECT_EQ(Call(30002, {{"filePath", "d"}}), Success(false));  // a folder is not deleted
  EXPECT_EQ(Call(30002, {{"filePath", "d/sub/a.txt"}}), Success(true));
  EXPECT_FALSE(fs::exists(InApp("d/sub/a.txt")));
  EXPECT_EQ(Call(30002, {{"filePath", "d/sub/a.txt"}}), Success(false));

  testing::WriteFile(InApp("d/sub/b.txt"), "x");
  EXPECT_EQ(Call(40002, {{"dirPath", "d"}}), Success(true));  // with everything in it
  EXPECT_FALSE(fs::exists(InApp("d")));
  EXPECT_EQ(Call(40002, {{"dirPath", "d"}}), Success(false));
}

TEST_F(FilesHandlersTest, TextFilesAreWrittenWithTheMarkAndCrLfLines) {
  const struct {
    json contents;
    std::string bytes;  // after the byte-order mark
  } cases[] = {
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"", ""},
      {nullptr, ""},
      // A NUL is a character like any other: nothing after it is lost.
      {std::string("a\nb\0c\nd", 7), std::string("a\r\nb\0c\r\nd\r\n", 11)},
      {std::string("\0", 1), std::string("\0\r\n", 3)},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9\r\n"},
      {5, "5\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(30003, {{"filePath", "new/folder/out.txt"}, {"contents", c.contents}}),
              Success(true))
        << c.contents;
    EXPECT_EQ(testing::ReadFile(InApp("new/folder/out.txt")), "\xEF\xBB\xBF" + c.bytes)
        << c.contents;
  }
  EXPECT_FALSE(Call(30003, {{"filePath", "x.txt"}, {"contents", json::object()}})->success);
  // Nothing but the target is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(InApp("new/folder")), fs::directory_iterator()),
            1);
}

TEST_F(FilesHandlersTest, AWriteThatCannotHappenIsAFailureWithTheReason) {
  testing::WriteFile(InApp("plain"), "a file, not a folder");
  const auto below_a_file = Call(30003, {{"filePath", "plain/sub/out.txt"}, {"contents", "x"}});
  ASSERT_TRUE(below_a_file);
  EXPECT_FALSE(below_a_file->success);
  EXPECT_NE(below_a_file->result.get<std::string>().find("plain"), std::string::npos)
      << below_a_file->result;

#ifndef _WIN32
  if (geteuid() != 0) {  // root writes anywhere
    fs::create_directories(InApp("locked"));
    testing::WriteFile(InApp("locked/old.txt"), "old");
    fs::permissions(InApp("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const auto denied = Call(30003, {{"filePath", "locked/old.txt"}, {"contents", "new"}});
    fs::permissions(InApp("locked"), fs::perms::owner_all);
    ASSERT_TRUE(denied);
    EXPECT_FALSE(denied->success);
    EXPECT_EQ(testing::ReadFile(InApp("locked/old.txt")), "old");
  }
#endif
}

TEST_F(FilesHandlersTest, ExtractFileJoinsTheFolderNameAndThePathAsTheyAre) {
  MemoryStream zip;
  const std::string bytes = testing::BuildZip(
      {{"www/data/list.json", "[1,2]"}, {"wwwdata/x.json", "joined"}}, "");
  zip.bytes().assign(bytes.begin(), bytes.end());
  ASSERT_TRUE(archive_.SetStream(&zip).ok());
  settings_.Load("[App]\nDirName=www\n");

  const std::string target = dir_.File("out.json");
  EXPECT_EQ(Call(30004, {{"sourceFile", "/data/list.json"}, {"targetFile", target}}),
            Success(true));
  EXPECT_EQ(testing::ReadFile(target), "[1,2]");
  EXPECT_EQ(Call(30004, {{"sourceFile", "data/x.json"}, {"targetFile", target}}), Success(true));
  EXPECT_EQ(testing::ReadFile(target), "joined");

  const std::string untouched = dir_.File("never.json");
  EXPECT_EQ(Call(30004, {{"sourceFile", "/missing.json"}, {"targetFile", untouched}}),
            Failure("File not found"));
  EXPECT_FALSE(fs::exists(untouched));

  module_->SetExeZip(nullptr);  // outside runtime mode the function is refused
  EXPECT_FALSE(Call(30004, {{"sourceFile", "/data/list.json"}, {"targetFile", target}})->success);
}

TEST_F(FilesHandlersTest, FoldersEndWithTheDelimiter) {
  platform_.SetFolderRoot(dir_.path().string());
  for (const int32_t id : {40003, 40004, 40005, 40006, 40007}) {
    const auto reply = Call(id);
    ASSERT_TRUE(reply && reply->success) << id;
    const std::string folder = reply->result.get<std::string>();
    ASSERT_FALSE(folder.empty()) << id;
    EXPECT_EQ(folder.back(), kPathDelimiter) << id;
  }
  platform_.FailKnownFolder(port::KnownFolder::kDocuments);
  EXPECT_EQ(Call(40004), Success(""));
}

TEST_F(FilesHandlersTest, DialogsAreConfiguredFromTheirArguments) {
  platform_.QueueFileDialogResult({"/home/u/a.png"});
  EXPECT_EQ(Call(20001, {{"fileTypes", "Images|*.png;Bad entry;All|*.*"}, {"fileName", "a.png"}}),
            Success("/home/u/a.png"));
  ASSERT_EQ(platform_.shown_file_dialogs.size(), 1u);
  const port::FileDialogSpec& open = platform_.shown_file_dialogs[0];
  EXPECT_EQ(open.kind, port::FileDialogSpec::Kind::kOpen);
  EXPECT_EQ(open.title, "Open file");
  EXPECT_EQ(open.file_name, "a.png");
  ASSERT_EQ(open.filters.size(), 2u);
  EXPECT_EQ(open.filters[0].name, "Images");
  EXPECT_EQ(open.filters[0].pattern, "*.png");
  EXPECT_EQ(open.filters[1].name, "All");

  EXPECT_EQ(Call(20002, {{"title", ""}}), Success(""));  // cancelled
  EXPECT_EQ(Call(20002, {{"overwritePrompt", true}}), Success(""));
  ASSERT_EQ(platform_.shown_file_dialogs.size(), 3u);
  EXPECT_EQ(platform_.shown_file_dialogs[1].title, "");
  EXPECT_FALSE(platform_.shown_file_dialogs[1].overwrite_prompt);
  EXPECT_EQ(platform_.shown_file_dialogs[2].title, "Save file");
  EXPECT_TRUE(platform_.shown_file_dialogs[2].overwrite_prompt);

  platform_.QueueFileDialogResult({"/data"});
  EXPECT_EQ(Call(20003), Success(std::string("/data") + kPathDelimiter));
  EXPECT_EQ(platform_.shown_file_dialogs[3].title, "Save file");
  EXPECT_EQ(Call(20003), Success(""));  // cancelled; the next one still starts in /data
  EXPECT_EQ(platform_.shown_file_dialogs[4].initial_folder, "/data");
}

}  // namespace
}  // namespace lumo
