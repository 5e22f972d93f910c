// The desktop entry's text: the escapes of the format, read back as a reader of the format reads
// them, and the places of the icon in the user's icon theme. desktop-file-validate checks the
// written files in the packager's tests (tests/pack).
#include "desktop/desktop_entry.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// Quoting and percent doubling are separate steps: /a/100% has no character that needs quotes, so
// it only becomes /a/100%%, while the blank in /a/50% off brings both. Inside the quotes a
// backslash goes before $, backquote, double quote and backslash alone; characters such as ; | &
// are covered by the quotes. An empty argument becomes a pair of quotes, or it would vanish from
// the line.
TEST(DesktopEntryTest, ExecArgumentsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"/opt/apps/notes", "/opt/apps/notes"},
      {"/home/me/My Apps/notes", "\"/home/me/My Apps/notes\""},
      {"/a/it's", "\"/a/it's\""},
      {"/a/$HOME`x`\"q\"\\b", "\"/a/\\$HOME\\`x\\`\\\"q\\\"\\\\b\""},
      {"/a/100%", "/a/100%%"},
      {"/a/50% off", "\"/a/50%% off\""},
      {"/a/(x);y|z&w<v>u~t*s?r#q", "\"/a/(x);y|z&w<v>u~t*s?r#q\""},
      {"/a/caf\xC3\xA9", "/a/caf\xC3\xA9"},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted) << c.argument;
}

// A control character without an escape, such as the bell, is dropped, and a byte that is not
// UTF-8 becomes U+FFFD, so these two rows name their own read-back text. A leading blank needs \s
// because readers skip blanks after the equals sign; a trailing one stays as it is.
TEST(DesktopEntryTest, StringValuesAreEscapedAndReadBack) {
  const struct {
    const char* text;
    const char* escaped;
    const char* read_back;  // null: the text itself
  } cases[] = {
      {"My Notes", "My Notes", nullptr},
      {"a\\b", "a\\\\b", nullptr},
      {"two\nlines\tand\rmore", "two\\nlines\\tand\\rmore", nullptr},
      {" leading", "\\sleading", nullptr},
      {"a;b", "a;b", nullptr},
      {"bell\x07!", "bell!", "bell!"},
      {"trailing ", "trailing ", nullptr},
      {"bad \xFF utf-8", "bad \xEF\xBF\xBD utf-8", "bad \xEF\xBF\xBD utf-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeDesktopString(c.text), c.escaped) << c.text;
    const std::string text = "[Desktop Entry]\nName=" + EscapeDesktopString(c.text) + "\n";
    // A key that is not found turns into a text no row expects, so it fails as a mismatch.
    EXPECT_EQ(DesktopEntryValue(text, "Name").value_or("<missing>"),
              c.read_back != nullptr ? c.read_back : c.text)
        << c.text;
  }
}

TEST(DesktopEntryTest, AnEntryReadsBackWhatItWasWrittenWith) {
  // The name holds a backslash followed by the letter n, which must not come back as a line break.
  // The semicolon in odd;name is also the list separator, so it must come back as one item, not
  // two.
  DesktopEntry entry{"Notes\\n \"quoted\"", "/home/me/My Apps/notes;1", "com.example.Notes",
                     "com.example.Notes",
                     {"icons/hicolor/16x16/apps/com.example.Notes.png", "odd;name"},
                     {"icons", "icons/hicolor"}};
  std::string text;
  ASSERT_TRUE(DesktopEntryText(entry, &text).ok());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
  EXPECT_EQ(DesktopEntryValue(text, "Name"), entry.name);
  // Reading a value undoes the string escapes but leaves the argument quotes of Exec in place;
  // TryExec holds the bare path.
  EXPECT_EQ(DesktopEntryValue(text, "Exec"), "\"/home/me/My Apps/notes;1\"");
  EXPECT_EQ(DesktopEntryValue(text, "TryExec"), entry.package_path);
  EXPECT_EQ(DesktopEntryValue(text, "Icon"), "com.example.Notes");
  EXPECT_EQ(DesktopEntryValue(text, "StartupWMClass"), "com.example.Notes");
  EXPECT_EQ(DesktopEntryValue(text, kPackageKey), entry.package_path);
  EXPECT_EQ(SplitDesktopList(DesktopEntryValue(text, kInstalledFilesKey).value()),
            entry.installed_files);
  EXPECT_EQ(SplitDesktopList(DesktopEntryValue(text, kCreatedFoldersKey).value()),
            entry.created_folders);

  // A key of another group, a commented key, or a key only alike is not the key.
  const std::string others =
      "#Icon=comment\n[Desktop Action new]\nIcon=action\n[Desktop Entry]\nIconic=x\n"
      "Icon[de]=german\n Icon = spaced \n";
  // Blanks around the key and after the equals sign are dropped, but the one at the end belongs to
  // the value.
  EXPECT_EQ(DesktopEntryValue(others, "Icon"), "spaced ");
  EXPECT_EQ(DesktopEntryValue(others, "Name"), std::nullopt);
}

TEST(DesktopEntryTest, APathNoExecLineCanCarryIsRefused) {
  DesktopEntry entry{"App", "/tmp/new\nline", "app", "app", {}, {}};
  // Filled beforehand so that a partly written entry would show: a refusal must leave the caller's
  // text alone.
  std::string text = "unchanged";
  const Status st = DesktopEntryText(entry, &text);
  EXPECT_EQ(st.code(), Status::Code::kInvalidArgument);
  EXPECT_NE(st.message().find("control character"), std::string::npos) << st.message();
  EXPECT_EQ(text, "unchanged");
}

TEST(DesktopEntryTest, EachPictureGoesToTheNearestSizeFolderOfTheTheme) {
  const auto png = [](int size) {
    // The bytes spell the size, so the result tells which picture was chosen for a folder.
    return IconPicture{IconPicture::Format::kPng, size, std::to_string(size)};
  };
  // 20 lies 2 from 22 and 4 from 16, so it goes to 22x22; 1000 is beyond the largest folder and
  // lands in 512x512. The SVG has no pixel size and goes to the scalable folder.
  const std::vector<IconPicture> pictures = {png(16), png(20), png(23), png(31),
                                             png(33), png(1000), {IconPicture::Format::kSvg, 0, "svg"}};
  std::vector<std::pair<std::string, std::string>> files;
  for (const IconThemeFile& file : IconThemeFiles(pictures, "app")) {
    files.emplace_back(file.path, file.picture->bytes);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"icons/hicolor/scalable/apps/app.svg", "svg"},
      {"icons/hicolor/16x16/apps/app.png", "16"},
      {"icons/hicolor/22x22/apps/app.png", "20"},
      {"icons/hicolor/24x24/apps/app.png", "23"},  // as near to 22 as to 24: the larger folder
      {"icons/hicolor/32x32/apps/app.png", "33"},  // 31 and 33 as near to 32: the larger picture
      {"icons/hicolor/512x512/apps/app.png", "1000"},
  };
  // Order counts too: the scalable file comes first although its picture was given last, then the
  // sizes rise.
  EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace lumo
