// The dialog, file and folder functions over the headless platform and real files in a
// temporary folder that stands for the executable's folder: each function's cases as a table,
// what it answers and what it leaves on the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "bridge/module_fixture.h"
#include "test_support.h"
#include "util/base64.h"
#include "util/path_rules.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;
namespace fs = std::filesystem;

// Makes a temporary folder the executable's folder. Calls give paths relative to it, while the
// tests look at the disk through InApp, which works out the full path on its own.
class FilesHandlersTest : public ModuleFixture {
 protected:
  FilesHandlersTest() {
    // The delimiter at the end matters: InApp appends relative paths directly, and without it
    // "a.txt" would become part of the folder's name.
    app_dir_ = dir_.path().string() + kPathDelimiter;
    browser_.app_dir = app_dir_;
  }

  // Expects a relative path; an absolute one would be appended to the folder as well. Both kinds
  // of slash become the system's delimiter, so the result can be compared with the paths quoted in
  // failure texts.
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
  // Functions with two required arguments stand here with the one that is checked first; the
  // second is tested after the loop, with the first one given.
  const struct {
    int32_t id;
    const char* name;
    const char* text;
  } functions[] = {{30001, "filePath", "Missing filePath"},
                   {30002, "filePath", "Missing filePath"},
                   {30003, "filePath", "Missing filePath"},
                   {40001, "dirPath", "Missing dirPath"},
                   {40002, "dirPath", "Missing dirPath"},
                   {30004, "sourceFile", "Missing sourceFile"},
                   {30005, "filePath", "Missing filePath"},
                   {30006, "filePath", "Missing filePath"},
                   {30007, "filePath", "Missing filePath"},
                   {30008, "source", "Missing source"},
                   {30009, "source", "Missing source"},
                   {30010, "path", "Missing path"},
                   {40008, "dirPath", "Missing dirPath"},
                   {40009, "dirPath", "Missing dirPath"}};
  for (const auto& f : functions) {
    for (const json& data : {json::object(), json{{f.name, nullptr}}, json{{f.name, ""}}}) {
      EXPECT_EQ(Call(f.id, data), Failure(f.text)) << f.id << " " << data;
    }
    // A value of the wrong type must fail too, but its message is not fixed here.
    EXPECT_FALSE(Call(f.id, {{f.name, json::object()}})->success) << f.id;
  }
  EXPECT_EQ(Call(30004, {{"sourceFile", "a"}}), Failure("Missing targetFile"));
  for (const int32_t id : {30008, 30009}) {
    EXPECT_EQ(Call(id, {{"source", "a"}, {"target", ""}}), Failure("Missing target")) << id;
  }
  // The bytes to write must be given; an empty text is an empty file, not a missing one.
  EXPECT_EQ(Call(30007, {{"filePath", "a.bin"}}), Failure("Missing base64"));
  EXPECT_EQ(Call(30007, {{"filePath", "a.bin"}, {"base64", nullptr}}), Failure("Missing base64"));
  // Both refused writes above named this file, so neither may have created it, not even empty.
  EXPECT_FALSE(fs::exists(InApp("a.bin")));
}

TEST_F(FilesHandlersTest, RelativePathsAreTakenBelowTheExecutablesFolder) {
  testing::WriteFile(InApp("data/a.txt"), "x");
  EXPECT_EQ(Call(30001, {{"filePath", "data/a.txt"}}), Success(true));
  // The backslash works on every system, not just where it is the delimiter: the path is converted
  // before the file is looked for.
  EXPECT_EQ(Call(30001, {{"filePath", "data\\a.txt"}}), Success(true));
  EXPECT_EQ(Call(30001, {{"filePath", InApp("data/a.txt")}}), Success(true));  // absolute
  EXPECT_EQ(Call(30001, {{"filePath", "data/b.txt"}}), Success(false));
  EXPECT_EQ(Call(30001, {{"filePath", "data"}}), Success(false));  // a folder is no file
  EXPECT_EQ(Call(40001, {{"dirPath", "data"}}), Success(true));
  EXPECT_EQ(Call(40001, {{"dirPath", "data/a.txt"}}), Success(false));
}

TEST_F(FilesHandlersTest, DeletingAnswersWhetherItHappened) {
  testing::WriteFile(InApp("d/sub/a.txt"), "x");
  // Not deleting is a successful call with the answer false, not a failure. The folder must
  // survive this, as the next call deletes a file inside it.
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
  // LF, CR and CR LF each end a line and become CR LF, and a last line without an end gets one.
  // "a\rb\n\nc" is the lines a, b, an empty one and c, so four CR LF come out. Empty contents gain
  // no line end. Strings with a NUL carry their length, 7 characters in and 11 bytes out, since a
  // plain literal would stop at the NUL.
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
  // Every case writes the same file, so the first shows that missing folders are made and the
  // later ones that old contents are replaced completely, also by shorter ones.
  for (const auto& c : cases) {
    EXPECT_EQ(Call(30003, {{"filePath", "new/folder/out.txt"}, {"contents", c.contents}}),
              Success(true))
        << c.contents;
    // The three bytes of the mark are expected even when the contents are empty or null.
    EXPECT_EQ(testing::ReadFile(InApp("new/folder/out.txt")), "\xEF\xBB\xBF" + c.bytes)
        << c.contents;
  }
  EXPECT_FALSE(Call(30003, {{"filePath", "x.txt"}, {"contents", json::object()}})->success);
  // Nothing but the target is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(InApp("new/folder")), fs::directory_iterator()),
            1);
}

TEST_F(FilesHandlersTest, AWriteThatCannotHappenIsAFailureWithTheReason) {
  // A file blocks the way to plain/sub, so the folders for the target cannot be made. The reason
  // must mention the name in the way.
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
    // The folder can be listed and entered, but no entry can be added or renamed. The old file
    // itself stays writable, so the refusal also shows that a write goes through a new file in the
    // folder and does not overwrite in place.
    fs::permissions(InApp("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const auto denied = Call(30003, {{"filePath", "locked/old.txt"}, {"contents", "new"}});
    // Unlocked before the first ASSERT, which would leave the test at once and keep the folder
    // locked when the temporary folder is removed.
    fs::permissions(InApp("locked"), fs::perms::owner_all);
    ASSERT_TRUE(denied);
    EXPECT_FALSE(denied->success);
    EXPECT_EQ(testing::ReadFile(InApp("locked/old.txt")), "old");
  }
#endif
}

TEST_F(FilesHandlersTest, ExtractFileJoinsTheFolderNameAndThePathAsTheyAre) {
  // The archive is handed the address of this stream, so the stream has to stay alive for the
  // calls below.
  MemoryStream zip;
  const std::string bytes = testing::BuildZip(
      {{"www/data/list.json", "[1,2]"}, {"wwwdata/x.json", "joined"}}, "");
  zip.bytes().assign(bytes.begin(), bytes.end());
  ASSERT_TRUE(archive_.SetStream(&zip).ok());
  settings_.Load("[App]\nDirName=www\n");

  const std::string target = dir_.File("out.json");
  // The entry name is DirName followed directly by sourceFile: "www" and "/data/list.json" give
  // www/data/list.json, while "www" and "data/x.json" give wwwdata/x.json. The second archive
  // entry exists to show that no slash is put in between.
  EXPECT_EQ(Call(30004, {{"sourceFile", "/data/list.json"}, {"targetFile", target}}),
            Success(true));
  EXPECT_EQ(testing::ReadFile(target), "[1,2]");
  EXPECT_EQ(Call(30004, {{"sourceFile", "data/x.json"}, {"targetFile", target}}), Success(true));
  EXPECT_EQ(testing::ReadFile(target), "joined");

  const std::string untouched = dir_.File("never.json");
  EXPECT_EQ(Call(30004, {{"sourceFile", "/missing.json"}, {"targetFile", untouched}}),
            Failure("File not found"));
  // The entry is looked up before the target is touched, so a failed extraction leaves no empty
  // file.
  EXPECT_FALSE(fs::exists(untouched));

  module_->SetExeZip(nullptr);  // outside runtime mode the function is refused
  EXPECT_FALSE(Call(30004, {{"sourceFile", "/data/list.json"}, {"targetFile", target}})->success);
}

TEST_F(FilesHandlersTest, FoldersEndWithTheDelimiter) {
  // The five folder functions answer from below this root, so the result does not depend on the
  // machine's real folders.
  platform_.SetFolderRoot(dir_.path().string());
  for (const int32_t id : {40003, 40004, 40005, 40006, 40007}) {
    const auto reply = Call(id);
    ASSERT_TRUE(reply && reply->success) << id;
    const std::string folder = reply->result.get<std::string>();
    ASSERT_FALSE(folder.empty()) << id;
    EXPECT_EQ(folder.back(), kPathDelimiter) << id;
  }
  platform_.FailKnownFolder(port::KnownFolder::kDocuments);
  // A folder the system cannot tell is an empty text and still a success. No delimiter is added to
  // it, as that alone would mean the root.
  EXPECT_EQ(Call(40004), Success(""));
}

TEST_F(FilesHandlersTest, DialogsAreConfiguredFromTheirArguments) {
  platform_.QueueFileDialogResult({"/home/u/a.png"});
  // Filters are separated by semicolons, with name and pattern split at the bar. "Bad entry" has
  // no bar and is dropped, which leaves two of the three.
  EXPECT_EQ(Call(20001, {{"fileTypes", "Images|*.png;Bad entry;All|*.*"}, {"fileName", "a.png"}}),
            Success("/home/u/a.png"));
  ASSERT_EQ(platform_.shown_file_dialogs.size(), 1u);
  // A reference into a list that later dialogs add to, so it is used just up to the next call.
  const port::FileDialogSpec& open = platform_.shown_file_dialogs[0];
  EXPECT_EQ(open.kind, port::FileDialogSpec::Kind::kOpen);
  EXPECT_EQ(open.title, "Open file");
  EXPECT_EQ(open.file_name, "a.png");
  ASSERT_EQ(open.filters.size(), 2u);
  EXPECT_EQ(open.filters[0].name, "Images");
  EXPECT_EQ(open.filters[0].pattern, "*.png");
  EXPECT_EQ(open.filters[1].name, "All");

  // A title given as empty stays empty; the default "Save file" is for a title that is absent, as
  // in the next call. With no result queued, the dialog counts as cancelled.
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
  // The start folder is remembered as the dialog gave it, without the delimiter that was added to
  // the answer.
  EXPECT_EQ(platform_.shown_file_dialogs[4].initial_folder, "/data");
}

// ---- Reading, writing, copying and moving files ----------------------------------------------

// Gives the file at `path` a fixed time, to the millisecond: 2024-05-01 09:30:00.250 UTC. (The C++
// library's setter keeps whole seconds on Windows.)
void SetMay1st(const std::filesystem::path& path) {
  using namespace std::chrono;
  // The quarter second is there to show that milliseconds survive. kMay1st spells the same moment
  // as text, so the two must change together.
  const sys_time<milliseconds> time =
      sys_days{year{2024} / 5 / 1} + hours(9) + minutes(30) + milliseconds(250);
#ifdef _WIN32
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before 1970.
  const uint64_t ticks = (time.time_since_epoch().count() + 11644473600000ULL) * 10000;
  // FILETIME keeps its 64-bit count in two 32-bit halves, the low one first; the casts cut the
  // number accordingly.
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The right to write attributes is enough for setting a time, so the contents are not opened for
  // writing.
  const HANDLE file = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
#else
  // The file clock may count from another start than the system clock, so the time is converted
  // and not just copied.
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time));
#endif
}
constexpr char kMay1st[] = "2024-05-01T09:30:00.250Z";

// `info` with a folder's time, which not every system lets a test set, checked for its form and
// then replaced by "(a time)".
json WithFolderTimeChecked(json info) {
  // An entry without isDir counts as a file here and passes unchanged, so the comparison with the
  // expected JSON catches the missing field.
  if (info.value("isDir", false)) {
    // A missing time becomes an empty text, which the pattern below rejects.
    const std::string modified = info.value("modified", "");
    EXPECT_TRUE(std::regex_match(
        modified, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\dZ)")))
        << modified;
    info["modified"] = "(a time)";
  }
  return info;
}

// The failure's text names `path` in quotes and says `reason`.
::testing::AssertionResult FailsNaming(const std::optional<testing::ModuleReply>& reply,
                                       const std::string& path, const std::string& reason) {
  if (!reply) return ::testing::AssertionFailure() << "no reply";
  // The type is checked before the text is taken out, because get<std::string>() throws on any
  // other type and would hide which reply was wrong.
  if (reply->success || !reply->result.is_string()) {
    return ::testing::AssertionFailure() << "not a failure: " << reply->result;
  }
  const std::string text = reply->result.get<std::string>();
  // The quotes are part of the search, so a longer path that merely contains this one does not
  // pass. An empty path skips the check.
  if (!path.empty() && text.find("\"" + path + "\"") == std::string::npos) {
    return ::testing::AssertionFailure() << "does not name " << path << ": " << text;
  }
  if (text.find(reason) == std::string::npos) {
    return ::testing::AssertionFailure() << "does not say \"" << reason << "\": " << text;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(FilesHandlersTest, ReadTextFileDecodesByTheByteOrderMark) {
  // The UTF-16 cases hold NUL bytes and so carry their length. In the big-endian one, the units
  // D83D and DE00 make one character: 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600, which is F0 9F 98
  // 80 in UTF-8.
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8 as it is, line ends kept", "h\xC3\xA9llo\r\nworld\n", "h\xC3\xA9llo\r\nworld\n"},
      {"a UTF-8 mark removed", "\xEF\xBB\xBF" "abc", "abc"},
      {"a mark alone", "\xEF\xBB\xBF", ""},
      {"empty", "", ""},
      {"UTF-16 little-endian", std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
      {"UTF-16 big-endian with a surrogate pair", std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8),
       "h\xF0\x9F\x98\x80"},
      {"ill-formed UTF-8 becomes U+FFFD", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"a NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    testing::WriteFile(InApp("text/in.txt"), c.bytes);
    // Reads are answered from the worker, so the test has to wait for the reply; the functions
    // tested with plain Call answer without it.
    EXPECT_EQ(CallAndWait(30005, {{"filePath", "text/in.txt"}}), Success(c.text)) << c.name;
  }
}

TEST_F(FilesHandlersTest, ReadBinaryFileAnswersTheBytesAsBase64) {
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"one byte", "f"}, {"every byte value", every_byte}};
  for (const auto& c : cases) {
    testing::WriteFile(InApp("bin/in.bin"), c.bytes);
    const auto reply = CallAndWait(30006, {{"filePath", InApp("bin/in.bin")}});
    ASSERT_TRUE(reply && reply->success) << c.name << ": " << reply;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(reply->result.get<std::string>(), &decoded).ok()) << c.name;
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes) << c.name;
  }
  // Checks the encoding without the project's own decoder. The file still holds the last case, and
  // its first six bytes, 0 to 5, are two groups of three: 00 01 02 gives AAEC and 03 04 05 gives
  // AwQF.
  EXPECT_EQ(CallAndWait(30006, {{"filePath", "bin/in.bin"}})->result.get<std::string>().substr(0, 8),
            "AAECAwQF");
}

TEST_F(FilesHandlersTest, ReadsThatCannotHappenNameThePathAndTheReason) {
  fs::create_directories(InApp("folder"));
  testing::WriteFile(InApp("plain"), "a file");
  // Sparse, so the test writes nothing: one byte over the limit is refused before any is read.
  testing::WriteFile(InApp("huge.bin"), "");
  fs::resize_file(InApp("huge.bin"), BridgeModule::kMaxReadFileBytes + 1);
  // Paths are given relative, yet the failure must quote the full one. A path that runs through a
  // file is reported like one that does not exist, whatever error the system has for it.
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"no such file", "none.txt", "no such file"},
      {"below a missing folder", "no/such/file.txt", "no such file"},
      {"below a file", "plain/file.txt", "no such file"},
      {"a folder", "folder", "it is a folder, not a file"},
      {"over the limit", "huge.bin", "larger than the"},
  };
  for (const int32_t id : {30005, 30006}) {
    for (const auto& c : cases) {
      EXPECT_TRUE(FailsNaming(CallAndWait(id, {{"filePath", c.path}}), InApp(c.path), c.reason))
          << id << " " << c.name;
    }
  }
#ifndef _WIN32
  if (geteuid() != 0) {  // root reads anything
    testing::WriteFile(InApp("secret.txt"), "x");
    fs::permissions(InApp("secret.txt"), fs::perms::none);
    EXPECT_TRUE(FailsNaming(CallAndWait(30005, {{"filePath", "secret.txt"}}),
                            InApp("secret.txt"), "Permission denied"));
  }
#endif
}

TEST_F(FilesHandlersTest, WriteBinaryFileReplacesTheFileOnlyWithWholeNewBytes) {
  fs::create_directories(InApp("a folder"));
  // "AAEC/w==" stands for the four bytes 00 01 02 FF, which covers a NUL, a byte above 0x7F, the
  // slash and the padding. In "AA E" the offset counts from 0, so the blank is at 2.
  const struct {
    const char* name;
    std::string path;
    json base64;
    bool ok;
    std::string bytes_after;  // of `path`; "old" was there before, unless the path is new
    const char* reason;
  } cases[] = {
      {"bytes", "out.bin", "AAEC/w==", true, std::string("\0\1\2\xFF", 4), ""},
      {"an empty text empties the file", "out.bin", "", true, "", ""},
      {"new folders are made", "new/deeper/out.bin", "QUJD", true, "ABC", ""},
      {"text that is not Base64 changes nothing", "out.bin", "AA E", false, "old",
       "Invalid Base64 text: blank (0x20) at offset 2"},
      {"a folder is not replaced", "a folder", "QUJD", false, "", "it is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back before each case that uses it, so "old" afterwards means this call left the file
    // alone and not that an earlier one did.
    if (c.path == "out.bin") testing::WriteFile(InApp(c.path), "old");
    const auto reply = Call(30007, {{"filePath", c.path}, {"base64", c.base64}});
    if (c.ok) {
      EXPECT_EQ(reply, Success(true));
      EXPECT_EQ(testing::ReadFile(InApp(c.path)), c.bytes_after);
    } else {
      // The path is named even when the fault lies in the Base64 text and not in the file.
      EXPECT_TRUE(FailsNaming(reply, InApp(c.path), c.reason));
      // A folder has no bytes to compare, so that case checks the failure alone.
      if (!fs::is_directory(InApp(c.path))) {
        EXPECT_EQ(testing::ReadFile(InApp(c.path)), c.bytes_after);
      }
    }
  }
  // Nothing but the targets is left behind (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(InApp("new/deeper")), fs::directory_iterator()),
            1);
}

// Copy and move share their rules; each case starts from the same folder: src.txt, old.txt and
// the folder dir.
TEST_F(FilesHandlersTest, CopyAndMoveKeepEveryFileWholeWhateverHappens) {
  const struct {
    const char* name;
    std::string source;
    std::string target;
    bool overwrite;
    bool ok;
    std::string named;  // the path the failure names
    const char* reason;
  } cases[] = {
      {"to a new file in new folders", "t/src.txt", "t/new/sub/copy.txt", false, true, "", ""},
      {"by absolute paths", InApp("t/src.txt"), InApp("t/abs.txt"), false, true, "", ""},
      {"over a file without overwrite", "t/src.txt", "t/old.txt", false, false, "t/old.txt",
       "exists; set overwrite to replace it"},
      {"over a file with overwrite", "t/src.txt", "t/old.txt", true, true, "", ""},
      {"a missing source", "t/none.txt", "t/x.txt", true, false, "t/none.txt", "no such file"},
      {"a folder as source", "t/dir", "t/x.txt", true, false, "t/dir", "is a folder, not a file"},
      {"onto a folder", "t/src.txt", "t/dir", true, false, "t/dir", "is a folder"},
      {"onto itself", "t/src.txt", "t/src.txt", true, false, "t/src.txt", "they are the same file"},
  };
  for (const int32_t id : {30008, 30009}) {
    const bool move = id == 30009;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(move ? "move " : "copy ") + c.name);
      // A move takes src.txt away and other cases replace old.txt, so the folder is built anew
      // every time.
      fs::remove_all(InApp("t"));
      testing::WriteFile(InApp("t/src.txt"), "source");
      testing::WriteFile(InApp("t/old.txt"), "old");
      fs::create_directories(InApp("t/dir"));
      const std::string source = fs::path(c.source).is_absolute() ? c.source : InApp(c.source);
      const std::string target = fs::path(c.target).is_absolute() ? c.target : InApp(c.target);
      // Noted before the call, since afterwards a target left alone could not be told from one
      // replaced. A folder as target counts as not existing here, because there are no contents to
      // keep.
      const bool target_existed = fs::is_regular_file(target);
      const std::string target_before = target_existed ? testing::ReadFile(target) : "";

      const auto reply = CallAndWait(
          id, {{"source", c.source}, {"target", c.target}, {"overwrite", c.overwrite}});
      if (c.ok) {
        EXPECT_EQ(reply, Success(true));
        EXPECT_EQ(testing::ReadFile(target), "source");
        // The one difference between the functions on success: a copy leaves the source, a move
        // does not.
        EXPECT_EQ(fs::exists(source), !move);
      } else {
        EXPECT_TRUE(FailsNaming(reply, InApp(c.named), c.reason));
        // The other sources are a missing file and a folder, which have nothing to read back.
        if (fs::path(c.source).filename() == "src.txt") {
          EXPECT_EQ(testing::ReadFile(source), "source");
        }
        if (target_existed) {
          EXPECT_EQ(testing::ReadFile(target), target_before);
        } else {
          EXPECT_FALSE(fs::is_regular_file(target));
        }
      }
      // No temporary file is left anywhere.
      for (const auto& entry : fs::recursive_directory_iterator(InApp("t"))) {
        // Temporary files are recognised by ".~" in the path. The search goes through subfolders
        // too, since some targets lie in new ones.
        EXPECT_EQ(entry.path().string().find(".~"), std::string::npos) << entry.path();
      }
    }
  }
}

#ifndef _WIN32
// What POSIX permissions and a second file system add to copy and move.
TEST_F(FilesHandlersTest, CopiesKeepPermissionsAndFailedOnesChangeNothing) {
  testing::WriteFile(InApp("src.sh"), "#!/bin/sh\n");
  fs::permissions(InApp("src.sh"), fs::perms::owner_all | fs::perms::group_read);
  for (const int32_t id : {30008, 30009}) {
    // The order of the ids matters: the copy makes copied.sh, and the move then takes that file as
    // its source. The permissions must therefore survive both steps.
    const std::string target = id == 30008 ? "copied.sh" : "moved.sh";
    const std::string source = id == 30008 ? "src.sh" : "copied.sh";
    ASSERT_EQ(CallAndWait(id, {{"source", source}, {"target", target}}), Success(true)) << id;
    EXPECT_EQ(fs::status(InApp(target)).permissions(),
              fs::perms::owner_all | fs::perms::group_read)
        << id;
  }
  if (geteuid() == 0) return;  // root writes anywhere: nothing below could fail

  // Into a folder that may not be written: the old target and the source stay.
  testing::WriteFile(InApp("locked/old.txt"), "old");
  testing::WriteFile(InApp("free.txt"), "free");
  fs::permissions(InApp("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  for (const int32_t id : {30008, 30009}) {
    const auto reply = CallAndWait(
        id, {{"source", "free.txt"}, {"target", "locked/old.txt"}, {"overwrite", true}});
    // The failure names the target, where writing was refused, and not the source, which could be
    // read.
    EXPECT_TRUE(FailsNaming(reply, InApp("locked/old.txt"), "Permission denied")) << id;
    EXPECT_EQ(testing::ReadFile(InApp("locked/old.txt")), "old") << id;
    EXPECT_EQ(testing::ReadFile(InApp("free.txt")), "free") << id;
  }
  fs::permissions(InApp("locked"), fs::perms::owner_all);
}

// A move to another file system cannot rename: the file is copied and the source removed. When
// /dev/shm is such a file system, a move there shows it, and a refused one puts the source back.
TEST_F(FilesHandlersTest, AMoveToAnotherFileSystemCopiesAndPutsBackOnFailure) {
  // Two paths are on different file systems when their device numbers differ. A failed stat leads
  // to the skip as well.
  struct stat here {}, there {};
  if (stat(app_dir_.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system here";
  }
  // The process id keeps test runs that happen at the same time out of each other's folder.
  const std::string target_dir = "/dev/shm/lumo-move-" + std::to_string(getpid());
  fs::create_directories(target_dir);
  testing::WriteFile(InApp("far.txt"), "far");
  EXPECT_EQ(CallAndWait(30009, {{"source", "far.txt"}, {"target", target_dir + "/far.txt"}}),
            Success(true));
  EXPECT_EQ(testing::ReadFile(target_dir + "/far.txt"), "far");
  EXPECT_FALSE(fs::exists(InApp("far.txt")));

  if (geteuid() != 0) {
    testing::WriteFile(InApp("back.txt"), "back");
    fs::permissions(target_dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(FailsNaming(
        CallAndWait(30009, {{"source", "back.txt"}, {"target", target_dir + "/back.txt"}}),
        target_dir + "/back.txt", "Permission denied"));
    fs::permissions(target_dir, fs::perms::owner_all);
    EXPECT_EQ(testing::ReadFile(InApp("back.txt")), "back");
    // far.txt has moved away, so back.txt must be the one entry left. A source stranded under a
    // temporary name, or such a file beside it, would change the count or fail the read above.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir_), fs::directory_iterator()), 1)
        << "the source was not put back under its own name";
  }
  // This folder lies outside the fixture's temporary one, so it has to be removed here.
  fs::remove_all(target_dir);
}
#endif

// Reads, copies and moves run on the module's worker one after another, in the order they
// came, whatever the page waits for; a job the module does not live to answer answers nobody.
TEST_F(FilesHandlersTest, FileJobsRunInTheirOrderAndOutliveNothing) {
  testing::WriteFile(InApp("a.txt"), "first");
  const size_t before = posted().size();
  int n = 0;
  // Sends without waiting, unlike CallAndWait, so several jobs can be queued at once. The counter
  // gives them the uuids job-1, job-2 and so on, by which the replies are told apart.
  const auto send = [&](int32_t id, const json& data) {
    module_->EdgeBrowserWebMessageReceived(testing::FakeWebMessage::Json(
        json{{"id", id}, {"uuid", "job-" + std::to_string(++n)}, {"data", data}}.dump()));
  };
  // Each job needs what the one before leaves: b.txt exists after the copy, c.txt after the move.
  // Run in another order or side by side, the later ones could fail with a missing file.
  send(30008, {{"source", "a.txt"}, {"target", "b.txt"}});
  send(30009, {{"source", "b.txt"}, {"target", "c.txt"}});
  send(30005, {{"filePath", "c.txt"}});
  // A reply that does not come fails the test after 20 seconds instead of hanging it. The pauses
  // give the worker time between two rounds of events.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (posted().size() < before + 3 && std::chrono::steady_clock::now() < deadline) {
    platform_.ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(posted().size(), before + 3);
  // Keyed by uuid, so the checks do not lean on the order in which replies were posted.
  std::map<std::string, json> replies;
  for (size_t i = before; i < posted().size(); ++i) {
    const json reply = json::parse(posted()[i]);
    replies[reply["uuid"]] = reply;
  }
  EXPECT_EQ(replies["job-1"]["result"], true);
  EXPECT_EQ(replies["job-2"]["result"], true);
  EXPECT_EQ(replies["job-3"]["result"], "first");

  send(30005, {{"filePath", "c.txt"}});
  platform_.ProcessPendingEvents();  // the job is handed to the worker
  // Counted before the module goes: whether the worker finishes the read or not, nothing may be
  // added from here on. The list of posted messages belongs to the fixture and outlives the
  // module.
  const size_t at_death = posted().size();
  module_.reset();                   // joins the worker
  platform_.ProcessPendingEvents();  // a reply it posted meanwhile finds no module
  EXPECT_EQ(posted().size(), at_death);
}

TEST_F(FilesHandlersTest, GetInfoTellsWhatIsAtAPath) {
  testing::WriteFile(InApp("info/a.txt"), "12345");
  SetMay1st(InApp("info/a.txt"));
  // A path with nothing at it is a successful answer with exists false, also when it runs through
  // a file. A folder's size is given as 0, whatever it contains.
  const struct {
    const char* name;
    std::string path;
    json expected;
  } cases[] = {
      {"a file", "info/a.txt",
       {{"exists", true}, {"isDir", false}, {"size", 5}, {"modified", kMay1st}}},
      {"a folder", "info",
       {{"exists", true}, {"isDir", true}, {"size", 0}, {"modified", "(a time)"}}},
      {"nothing", "info/none", {{"exists", false}, {"isDir", false}, {"size", 0}, {"modified", ""}}},
      {"below a file", "info/a.txt/x",
       {{"exists", false}, {"isDir", false}, {"size", 0}, {"modified", ""}}},
  };
  for (const auto& c : cases) {
    const auto reply = Call(30010, {{"path", c.path}});
    ASSERT_TRUE(reply && reply->success) << c.name << ": " << reply;
    EXPECT_EQ(WithFolderTimeChecked(reply->result), c.expected) << c.name;
  }
}

TEST_F(FilesHandlersTest, ListAnswersTheEntriesSortedByName) {
  // Names as UTF-8 whatever the system's code page.
  const auto in_list = [&](const std::string& name) { return PathFromUtf8(InApp("list/" + name)); };
  fs::create_directories(in_list("a dir"));
  // Lies one level deeper, so it would show up if the listing went into subfolders. The unnamed
  // stream closes the file at the end of the statement.
  std::ofstream(in_list("a dir") / "inner.txt") << "not listed";
  json expected = json::array();
  // The names stand in the expected order, which is that of their bytes: the dot (2E), A (41), a
  // (61), b (62), then the accented letter (C3). Capitals thus come before small letters. The
  // first element spells out std::tuple so that the braced ones after it can take its type.
  for (const auto& [name, is_dir, bytes] :
       {std::tuple{".hidden", false, "h"}, {"A.txt", false, ""}, {"a dir", true, ""},
        {"b.txt", false, "bb"}, {"\xC3\xA9.txt", false, "e"}}) {
    if (!is_dir) {
      std::ofstream(in_list(name), std::ios::binary) << bytes;
      // Set after the stream above has closed the file, because writing would give it a new time.
      SetMay1st(in_list(name));
    }
    expected.push_back({{"name", name},
                        {"isDir", is_dir},
                        {"size", std::string(bytes).size()},
                        {"modified", is_dir ? "(a time)" : kMay1st}});
  }
  const auto listed = Call(40008, {{"dirPath", "list"}});
  ASSERT_TRUE(listed && listed->success && listed->result.is_array()) << listed;
  json answered = json::array();
  for (const json& entry : listed->result) answered.push_back(WithFolderTimeChecked(entry));
  EXPECT_EQ(answered, expected);
  fs::create_directories(InApp("empty"));
  // An empty folder is an empty array, not null and not a failure.
  EXPECT_EQ(Call(40008, {{"dirPath", InApp("empty")}}), Success(json::array()));

  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } failures[] = {{"no such folder", "none", "no such folder"},
                  {"a file", "list/b.txt", "it is a file, not a folder"}};
  for (const auto& c : failures) {
    EXPECT_TRUE(FailsNaming(Call(40008, {{"dirPath", c.path}}), InApp(c.path), c.reason))
        << c.name;
  }
}

TEST_F(FilesHandlersTest, CreateMakesTheFolderWithItsParents) {
  testing::WriteFile(InApp("f.txt"), "a file");
  // The second case relies on the first, which has made c/d on its way to c/d/e; a folder that
  // exists is a success.
  const struct {
    const char* name;
    std::string path;
    bool ok;
    std::string named;  // the file the failure names
  } cases[] = {
      {"new, with parents", "c/d/e", true, ""},
      {"already there", "c/d", true, ""},
      {"by an absolute path", InApp("abs/x"), true, ""},
      {"a file where a parent should be", "f.txt/sub", false, "f.txt"},
      {"a file of that name", "f.txt", false, "f.txt"},
  };
  for (const auto& c : cases) {
    const std::string path = fs::path(c.path).is_absolute() ? c.path : InApp(c.path);
    const auto reply = Call(40009, {{"dirPath", c.path}});
    if (c.ok) {
      EXPECT_EQ(reply, Success(true)) << c.name;
      EXPECT_TRUE(fs::is_directory(path)) << c.name;
    } else {
      // Two paths must appear: the one asked for and the file in its way. For f.txt/sub these
      // differ, while in the last case they are the same.
      EXPECT_TRUE(FailsNaming(reply, path, "\"" + InApp(c.named) + "\" is a file")) << c.name;
    }
  }
  EXPECT_EQ(testing::ReadFile(InApp("f.txt")), "a file");
}

TEST_F(FilesHandlersTest, OpenFileAnswersAnArrayOnlyWhenAskedForSeveral) {
  // The request decides the form of the answer, not the number of files chosen: one file is still
  // an array when several were asked for, and a cancelled dialog is [] or "" accordingly. The flag
  // may be true, "true" or 1; null counts as not given.
  const struct {
    const char* name;
    json multiple;  // null: not given
    std::vector<std::string> chosen;
    json expected;
  } cases[] = {
      {"several chosen", true, {"/a", "/b c"}, json::array({"/a", "/b c"})},
      {"one chosen", "true", {"/a"}, json::array({"/a"})},
      {"cancelled", 1, {}, json::array()},
      {"not given: the path", nullptr, {"/a"}, "/a"},
      {"false: the path", false, {"/a"}, "/a"},
      {"false, cancelled", "false", {}, ""},
  };
  for (const auto& c : cases) {
    // An empty choice is queued as well and stands for a cancelled dialog.
    platform_.QueueFileDialogResult(c.chosen);
    EXPECT_EQ(Call(20001, {{"multiple", c.multiple}}), Success(c.expected)) << c.name;
    // An array is expected exactly where several were asked for, so the expected value also tells
    // how the dialog's own flag must be set.
    EXPECT_EQ(platform_.shown_file_dialogs.back().multiple, c.expected.is_array()) << c.name;
  }
  EXPECT_FALSE(Call(20001, {{"multiple", json::object()}})->success);
}

}  // namespace
}  // namespace lumo
