// The theme functions over the headless platform (which records the palette it was given), and
// decodeToFile over real files in a temporary folder that stands for the executable's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bridge/module_fixture.h"
#include "styles/styles_utils.h"
#include "test_support.h"
#include "util/base64.h"
#include "util/path_rules.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;
namespace fs = std::filesystem;

constexpr int32_t kGetTheme = 80001, kGetThemes = 80002, kSetTheme = 80003;
constexpr int32_t kDecodeToFile = 90001;

// Packs each group of three bytes into 24 bits and cuts them into four 6-bit indexes. The bytes 01
// 02 become 0x010200, whose indexes 0, 16 and 8 give "AQI"; the fourth place is padding, so the
// text is "AQI=".
std::string Base64Encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    // Missing bytes of the last group count as zero, so the shifts below stay the same for short
    // groups.
    for (size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    }
    for (size_t k = 0; k < 4; ++k) {
      // A group of n bytes fills n + 1 characters, hence k <= n; the rest is '='.
      text += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return text;
}

// The decoder's own message for `text`, which decodeToFile must answer unchanged.
std::string DecoderMessage(const std::string& text) {
  // The decoded bytes are thrown away; only the status text matters here.
  std::vector<uint8_t> ignored;
  return Base64Decode(text, &ignored).message();
}

class ThemesHandlersTest : public ModuleFixture {
 protected:
  // The style is put back to the system one before and after each test, so the outcome does not
  // depend on which test ran earlier.
  ThemesHandlersTest() {
    // The folder must end with the delimiter, because InApp appends the relative path to it
    // directly.
    app_dir_ = dir_.path().string() + kPathDelimiter;
    browser_.app_dir = app_dir_;
    (void)StyleUtils::TrySetStyle(platform_, kSystemStyleName);
  }
  // The destructor body runs before the base class is destroyed, so platform_ can still be used
  // here.
  ~ThemesHandlersTest() override { (void)StyleUtils::TrySetStyle(platform_, kSystemStyleName); }

  // Takes a relative path only. Either kind of slash becomes the platform's own, so
  // "back\slash\h.bin" and "back/slash/h.bin" name the same file.
  std::string InApp(const std::string& relative) const {
    std::string path = app_dir_ + relative;
    for (char& c : path) {
      if (c == '/' || c == '\\') c = kPathDelimiter;
    }
    return path;
  }

  // Without an applied palette it returns a fixed text, which the table in the setTheme test uses
  // for the system look.
  std::string AppliedName() const {
    return platform_.applied_style() ? platform_.applied_style()->name : "(system look)";
  }

  // Counts the direct entries only, which is enough to notice a temporary file left beside the
  // target. The folder must exist, or the iterator throws.
  size_t EntriesIn(const std::string& folder) const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  testing::TempDir dir_;
  std::string app_dir_;
};

TEST_F(ThemesHandlersTest, TheListIsEveryStyleSortedAndWrittenWithoutSpaces) {
  EXPECT_EQ(Call(kGetTheme), Success("Windows"));
  const auto themes = Call(kGetThemes);
  ASSERT_TRUE(themes && themes->success) << themes;
  // Comparing with StyleUtils alone would also accept a list that is wrong in both places, so the
  // count and the first name are fixed separately.
  EXPECT_EQ(themes->result, json(StyleUtils::GetAvailables(true)));
  ASSERT_EQ(themes->result.size(), 40u);
  EXPECT_EQ(themes->result.front(), "Amakrits");
  // Parsed JSON no longer shows the spacing, so the posted text itself is searched. The pattern
  // stops after the third name and its comma, as the list goes on.
  EXPECT_NE(posted().back().find(R"("result": ["Amakrits","Amethyst Kamri","Aqua Graphite",)"),
            std::string::npos)
      << posted().back();
}

TEST_F(ThemesHandlersTest, SetThemeAnswersWhetherExactlyThatNameIsActive) {
  // The steps build on each other: a refused name must leave what the step before it applied.
  // Reordering the rows changes the expected values.
  const struct {
    json data;
    std::optional<bool> answer;  // none: a failure reply
    const char* active;          // afterwards
    const char* applied;         // the palette the platform holds afterwards
  } steps[] = {
      {{{"name", "Windows10 Dark"}}, true, "Windows10 Dark", "Windows10 Dark"},
      {{{"name", "Nope"}}, false, "Windows10 Dark", "Windows10 Dark"},
      {json::object(), false, "Windows10 Dark", "Windows10 Dark"},
      {{{"name", nullptr}}, false, "Windows10 Dark", "Windows10 Dark"},
      {{{"name", 10}}, false, "Windows10 Dark", "Windows10 Dark"},
      {{{"name", json::object()}}, std::nullopt, "Windows10 Dark", "Windows10 Dark"},
      // Another spelling applies the style but is not its name.
      {{{"name", "metropolis ui green"}}, false, "Metropolis UI Green", "Metropolis UI Green"},
      {{{"name", "Metropolis UI Green"}}, true, "Metropolis UI Green", "Metropolis UI Green"},
      {{{"name", "Windows"}}, true, "Windows", "(system look)"},
      {{{"name", "Luna"}}, true, "Luna", "Luna"},
      {{{"name", "WINDOWS"}}, false, "Windows", "(system look)"},
  };
  for (const auto& step : steps) {
    const auto reply = Call(kSetTheme, step.data);
    ASSERT_TRUE(reply) << step.data;
    if (step.answer) {
      EXPECT_EQ(reply, Success(*step.answer)) << step.data;
    } else {
      EXPECT_FALSE(reply->success) << step.data;
    }
    // The reply, the active name and the palette are checked separately, because a reply of false
    // does not mean that nothing changed: "metropolis ui green" answers false and still switches
    // the style.
    EXPECT_EQ(Call(kGetTheme), Success(step.active)) << step.data;
    EXPECT_EQ(AppliedName(), step.applied) << step.data;
  }
  EXPECT_TRUE(platform_.shown_dialogs.empty()) << "setTheme never shows the not-found message";

  // Outside runtime mode the call is refused and changes nothing.
  module_->SetExeZip(nullptr);
  EXPECT_FALSE(Call(kSetTheme, {{"name", "Sky"}})->success);
  // The archive is put back before asking for the theme. "Windows" is what the last step of the
  // table left, so "Sky" was not applied.
  module_->SetExeZip(&archive_);
  EXPECT_EQ(Call(kGetTheme), Success("Windows"));
}

TEST_F(ThemesHandlersTest, DecodedBytesAreWrittenBesideTheExecutable) {
  // Bytes that contain a zero need an explicit length, or the string would end there. For the
  // number row, the characters 1 2 3 4 have the indexes 53, 54, 55 and 56, which join to the bytes
  // D7 6D F8. In "AQIDBA" the last two characters carry enough bits for a fourth byte, yet they
  // are dropped as well.
  const struct {
    const char* path;
    json contents;
    std::string bytes;
  } cases[] = {
      {"out/a.bin", "AQID", std::string("\x01\x02\x03", 3)},
      {"out/a.bin", "AQIDB", std::string("\x01\x02\x03", 3)},  // a partial group is ignored
      {"out/b.bin", "AQIDBA", std::string("\x01\x02\x03", 3)},
      {"out/c.bin", "AQ==", std::string("\x01", 1)},
      {"out/d.bin", "AQI=", std::string("\x01\x02", 2)},
      {"out/e.bin", "", ""},
      {"out/f.bin", nullptr, ""},
      {"deep/er/g.bin", "AAD/", std::string("\x00\x00\xFF", 3)},
      {"back\\slash\\h.bin", "////", "\xFF\xFF\xFF"},
      {"out/i.bin", 1234, "\xD7\x6D\xF8"},  // a number is read as its text
  };
  for (const auto& c : cases) {
    json data = {{"filePath", c.path}};
    // A null in the table means that the member is left out altogether, so that row tests absent
    // contents, not a JSON null.
    if (!c.contents.is_null()) data["contents"] = c.contents;
    EXPECT_EQ(Call(kDecodeToFile, data), Success(true)) << c.path << " " << c.contents;
    EXPECT_EQ(testing::ReadFile(InApp(c.path)), c.bytes) << c.path << " " << c.contents;
  }
  // Backslashes separate folders on each platform; they must not end up inside a single file name.
  EXPECT_TRUE(fs::is_regular_file(InApp("back/slash/h.bin")));

  // An absolute path is used as it is.
  const std::string absolute = dir_.File("elsewhere/x.bin");
  EXPECT_EQ(Call(kDecodeToFile, {{"filePath", absolute}, {"contents", "eHl6"}}), Success(true));
  EXPECT_EQ(testing::ReadFile(absolute), "xyz");

  // Replacing a file leaves nothing else in its folder.
  testing::WriteFile(InApp("keep/old.bin"), "the old contents, longer than the new");
  // The new contents are shorter than the old, so a write that did not cut the file would leave a
  // tail after "new".
  EXPECT_EQ(Call(kDecodeToFile, {{"filePath", "keep/old.bin"}, {"contents", "bmV3"}}),
            Success(true));
  EXPECT_EQ(testing::ReadFile(InApp("keep/old.bin")), "new");
  EXPECT_EQ(EntriesIn(InApp("keep")), 1u);
}

TEST_F(ThemesHandlersTest, TextThatIsNotBase64FailsWithTheDecodersMessageAndWritesNothing) {
  testing::WriteFile(InApp("keep/old.bin"), "old");
  const char* const texts[] = {
      "AQ==AQID",                    // padding inside
      "data:image/png;base64,AQID",  // a data-URL prefix
      "AQID\nBAUG",                  // a line break
      "AQ ID",                       // a blank
      "AQ\xC3\xA9=",                 // a character beyond ASCII
      "=AQI",
  };
  // Each text is tried against a folder that does not exist and against an existing file, so both
  // creating and replacing are covered.
  for (const char* text : texts) {
    const std::string message = DecoderMessage(text);
    // An empty message would mean the text gave no decoder error to compare with, so the test
    // stops here.
    ASSERT_FALSE(message.empty()) << text;
    EXPECT_EQ(Call(kDecodeToFile, {{"filePath", "never/made/a.bin"}, {"contents", text}}),
              Failure(message));
    EXPECT_EQ(Call(kDecodeToFile, {{"filePath", "keep/old.bin"}, {"contents", text}}),
              Failure(message));
  }
  // The text has to be decoded before any folder is made; in the opposite order "never" would be
  // left behind.
  EXPECT_FALSE(fs::exists(InApp("never"))) << "not even the folder";
  EXPECT_EQ(testing::ReadFile(InApp("keep/old.bin")), "old");
  EXPECT_EQ(EntriesIn(InApp("keep")), 1u);
}

TEST_F(ThemesHandlersTest, MissingOrUnusableArgumentsAreFailures) {
  // The last entry has valid contents but no path, and the path is still what the reply complains
  // about.
  for (const json& data : {json::object(), json{{"filePath", nullptr}}, json{{"filePath", ""}},
                           json{{"contents", "AQID"}}}) {
    EXPECT_EQ(Call(kDecodeToFile, data), Failure("Missing filePath")) << data;
  }
  // With the wrong JSON kind only the failure is required; its wording is left open.
  EXPECT_FALSE(Call(kDecodeToFile, {{"filePath", json::array()}})->success);
  EXPECT_FALSE(Call(kDecodeToFile, {{"filePath", "x.bin"}, {"contents", json::object()}})->success);
  EXPECT_FALSE(fs::exists(InApp("x.bin")));
}

TEST_F(ThemesHandlersTest, AFileThatCannotBeWrittenIsAFailureWithTheReason) {
  // Below a file: the folder cannot be made.
  testing::WriteFile(InApp("plain"), "a file, not a folder");
  const auto below_a_file =
      Call(kDecodeToFile, {{"filePath", "plain/sub/x.bin"}, {"contents", "AQID"}});
  ASSERT_TRUE(below_a_file);
  EXPECT_FALSE(below_a_file->success);
  // The reason must name the path concerned, so the test looks for "plain" in it without fixing
  // the system's wording.
  EXPECT_NE(below_a_file->result.get<std::string>().find("plain"), std::string::npos)
      << below_a_file->result;

  // A folder where the file should be stays a folder.
  fs::create_directories(InApp("taken/inner"));
  const auto onto_a_folder = Call(kDecodeToFile, {{"filePath", "taken"}, {"contents", "AQID"}});
  ASSERT_TRUE(onto_a_folder);
  EXPECT_FALSE(onto_a_folder->success);
  EXPECT_TRUE(fs::is_directory(InApp("taken/inner")));

#ifndef _WIN32
  if (geteuid() != 0) {  // root writes anywhere
    fs::create_directories(InApp("locked"));
    testing::WriteFile(InApp("locked/old.bin"), "old");
    // Without write permission on the folder no entry can be added, renamed or removed in it,
    // while old.bin can still be read for the checks below.
    fs::permissions(InApp("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const auto denied = Call(kDecodeToFile, {{"filePath", "locked/old.bin"}, {"contents", "AQID"}});
    // Permissions come back before the first ASSERT, which could leave the test early with a
    // folder that cannot be cleaned up.
    fs::permissions(InApp("locked"), fs::perms::owner_all);
    ASSERT_TRUE(denied);
    EXPECT_FALSE(denied->success);
    EXPECT_NE(denied->result.get<std::string>().find("old.bin"), std::string::npos)
        << denied->result;
    EXPECT_EQ(testing::ReadFile(InApp("locked/old.bin")), "old");
    EXPECT_EQ(EntriesIn(InApp("locked")), 1u);
  }
#endif
}

TEST_F(ThemesHandlersTest, FiftyMegabytesArriveWhole) {
  // 50u << 20 is 52,428,800 bytes, two more than a multiple of three, so the Base64 text of about
  // 70 million characters ends in one '='.
  const std::string bytes = testing::RandomBytes(50u << 20, 7);
  EXPECT_EQ(
      Call(kDecodeToFile, {{"filePath", "big/picture.bin"}, {"contents", Base64Encode(bytes)}}),
      Success(true));
  ASSERT_EQ(fs::file_size(InApp("big/picture.bin")), bytes.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both 50 MB strings on a
  // mismatch.
  EXPECT_TRUE(testing::ReadFile(InApp("big/picture.bin")) == bytes);
}

}  // namespace
}  // namespace lumo
