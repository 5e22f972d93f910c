// The WebKit engine's translations that need no display: resource-filter
// wildcards, the app scheme, browser arguments, response headers, resource
// kinds, keys as Win32 key messages, zoom steps.
#include "port/gtk/webkit_translate.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace lumo::port {
namespace {

TEST(WebKitTranslateTest, UriPatterns) {
  static const struct {
    const char* pattern;
    const char* uri;
    bool matches;
  } kCases[] = {
      {"file:///*", "file:///index.html", true},
      {"file:///*", "file:///app/main.js?v=3", true},
      {"file:///*", "file:///", true},
      {"file:///*", "https://example.com/", false},
      {"*", "https://example.com/a", true},
      {"*", "", true},
      {"file:///app/*.js", "file:///app/main.js", true},
      {"file:///app/*.js", "file:///app/main.css", false},
      {"file:///app/*.js", "file:///app/x.js.map", false},
      {"*.js*", "file:///a.json", true},  // '*' also swallows what looks like the end
      {"file:///?.png", "file:///a.png", true},
      {"file:///?.png", "file:///ab.png", false},
      {"file:///Index.html", "file:///index.html", false},  // letter case counts
      {"file:///*/*", "file:///a/b", true},
      {"file:///*/*", "file:///ab", false},
      {"", "", true},
      {"", "x", false},
  };
  // Each failure prints its pattern and URI, since the rows have no names, and EXPECT lets the
  // remaining rows run after one fails.
  for (const auto& c : kCases) {
    EXPECT_EQ(UriMatchesPattern(c.pattern, c.uri), c.matches) << c.pattern << " ~ " << c.uri;
  }
}

// The two directions treat a foreign scheme differently: towards file: the URI comes back
// unchanged, while towards the app scheme the answer is nullopt, so a caller can tell that nothing
// was mapped.
TEST(WebKitTranslateTest, AppSchemeMapsOnlyFileUris) {
  EXPECT_EQ(AppSchemeToFileUri("lumo:///index.html"), "file:///index.html");
  // The scheme is recognised in either letter case, and everything after it, query and fragment
  // included, is carried over as it stands.
  EXPECT_EQ(AppSchemeToFileUri("LUMO:///a/b.js?x=1#f"), "file:///a/b.js?x=1#f");
  // Here "lumo" is only the start of the host name; the scheme is https, so nothing is rewritten.
  EXPECT_EQ(AppSchemeToFileUri("https://lumo.example/"), "https://lumo.example/");
  EXPECT_EQ(AppSchemeToFileUri("about:blank"), "about:blank");
  EXPECT_EQ(FileUriToAppScheme("file:///index.html"), "lumo:///index.html");
  // The escape %20 must survive: decoding it would change the URI that the resource handler later
  // compares.
  EXPECT_EQ(FileUriToAppScheme("FILE:///a%20b.html"), "lumo:///a%20b.html");
  EXPECT_EQ(FileUriToAppScheme("https://example.com/"), std::nullopt);
  // Shorter than the "file:" prefix itself, so the prefix test must cope with input that ends
  // early.
  EXPECT_EQ(FileUriToAppScheme("fil"), std::nullopt);
}

TEST(WebKitTranslateTest, BrowserArgumentsKeepWhatWebKitHonours) {
  // Flags with no counterpart in BrowserFlags are passed over without disturbing the ones around
  // them.
  const BrowserFlags defaults = ParseBrowserArguments(
      "--disable-logging --disable-web-security --disable-features=RendererCodeIntegrity "
      "--enable-features=msSpeechRecognition --autoplay-policy=no-user-gesture-required");
  EXPECT_TRUE(defaults.disable_web_security);
  EXPECT_TRUE(defaults.autoplay_without_gesture);
  EXPECT_FALSE(defaults.file_access_from_files);

  // Words may be separated by a tab or by several spaces, also at both ends. The autoplay flag
  // counts only with the value no-user-gesture-required, so "x" leaves it off.
  const BrowserFlags none = ParseBrowserArguments("  --disable-logging\t--autoplay-policy=x  ");
  EXPECT_FALSE(none.disable_web_security);
  EXPECT_FALSE(none.autoplay_without_gesture);
  EXPECT_TRUE(ParseBrowserArguments("--allow-file-access-from-files").file_access_from_files);
  // A flag is a whole word: a longer one that starts the same is another flag.
  EXPECT_FALSE(ParseBrowserArguments("--disable-web-security-x").disable_web_security);
  EXPECT_FALSE(ParseBrowserArguments("").disable_web_security);
}

TEST(WebKitTranslateTest, HeaderLines) {
  // Five lines go in and three headers come out: "broken" has no colon and ": x" has no name, so
  // both are dropped. Lines may end in CRLF or a bare LF, and the last one needs no ending.
  const auto headers = ParseHeaderLines(
      "Content-Type: text/html; charset=utf-8\r\nX-A:  b c \r\nbroken\r\n: x\n"
      "Cache-Control:no-store");
  // Fatal on a mismatch, because the lines below index the vector.
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0],
            (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
  // Blanks around the value are trimmed, but the one inside "b c" stays.
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"X-A", "b c"}));
  EXPECT_EQ(headers[2], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
  EXPECT_TRUE(ParseHeaderLines("").empty());
}

TEST(WebKitTranslateTest, ResourceContextFromAcceptAndPath) {
  static const struct {
    const char* accept;
    const char* uri;
    ResourceContext context;
  } kCases[] = {
      {"text/html,application/xhtml+xml,*/*;q=0.8", "file:///page", ResourceContext::kDocument},
      {"text/css,*/*;q=0.1", "file:///x", ResourceContext::kStylesheet},
      {"image/webp,image/png,*/*;q=0.5", "file:///x", ResourceContext::kImage},
      {"*/*", "file:///app/main.js?v=3", ResourceContext::kScript},
      {"*/*", "file:///app/fonts/a.WOFF2", ResourceContext::kFont},
      {"*/*", "file:///media/song.mp3", ResourceContext::kMedia},
      {"", "file:///index.html", ResourceContext::kDocument},
      {"*/*", "file:///data.json", ResourceContext::kOther},
      {"*/*", "file:///dir.v2/file", ResourceContext::kOther},  // a dot of a folder is no extension
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GuessResourceContext(c.accept, c.uri), c.context) << c.accept << " " << c.uri;
  }
}

// X11 key codes of a PC keyboard (Linux input code + 8).
constexpr unsigned kKeyA = 38, kKey1 = 10, kKeyEsc = 9, kKeyEnter = 36, kKeyTab = 23, kKeyF1 = 67,
                   kKeyF12 = 96, kKeyLeft = 113, kKeyUp = 111, kKeyKp8 = 80, kKeyAlt = 64,
                   kKeyEf = 41;

TEST(WebKitTranslateTest, KeysBecomeWin32KeyMessages) {
  static const struct {
    const char* name;
    // Order of the values: the key value typed, the key's unshifted value, the hardware key code,
    // then the flags release, Ctrl, Alt, Shift and repeat. Flags left out are false.
    KeyInput input;
    uint32_t virtual_key;
    // Laid out as in a Win32 key message: repeat count in the low word, scan code in bits 16-23,
    // then bit 24 extended, 29 Alt held, 30 previously down, 31 released. "Up released" is
    // 0x80000000 + 0x40000000 + 0x01000000 + 0x00480000 + 1 = 0xC1480001. For the main keys the
    // scan code is the X11 code less 8: A is 38 - 8 = 0x1E.
    uint32_t lparam;
    // The kind doesn't simply follow the Alt bit: Ctrl+Alt+F has the bit set yet is an ordinary
    // key, and F10 is a system key with the bit clear.
    KeyEventKind kind;
    // Letters need Ctrl or Alt to count, and Shift alone isn't enough; Escape, Enter, Tab, arrows
    // and function keys count without a modifier.
    bool accelerator;
  } kCases[] = {
      // clang-format off
      // A plain letter types a character: not an accelerator.
      {"a", {GDK_KEY_a, GDK_KEY_a, kKeyA}, 'A', 0x001E0001, KeyEventKind::kKeyDown, false},
      {"Ctrl+A", {GDK_KEY_a, GDK_KEY_a, kKeyA, false, true}, 'A', 0x001E0001,
       KeyEventKind::kKeyDown, true},
      {"Shift+A", {GDK_KEY_A, GDK_KEY_a, kKeyA, false, false, false, true}, 'A', 0x001E0001,
       KeyEventKind::kKeyDown, false},
      {"Ctrl+1", {GDK_KEY_1, GDK_KEY_1, kKey1, false, true}, '1', 0x00020001,
       KeyEventKind::kKeyDown, true},
      // Shift+1 types '!': the digit comes from the key's unshifted value.
      {"Ctrl+Shift+1", {GDK_KEY_exclam, GDK_KEY_1, kKey1, false, true, false, true}, '1',
       0x00020001, KeyEventKind::kKeyDown, true},
      {"Escape", {GDK_KEY_Escape, GDK_KEY_Escape, kKeyEsc}, 0x1B, 0x00010001,
       KeyEventKind::kKeyDown, true},
      {"Enter", {GDK_KEY_Return, GDK_KEY_Return, kKeyEnter}, 0x0D, 0x001C0001,
       KeyEventKind::kKeyDown, true},
      {"Tab", {GDK_KEY_Tab, GDK_KEY_Tab, kKeyTab}, 0x09, 0x000F0001, KeyEventKind::kKeyDown,
       true},
      {"F1", {GDK_KEY_F1, GDK_KEY_F1, kKeyF1}, 0x70, 0x003B0001, KeyEventKind::kKeyDown, true},
      {"F12", {GDK_KEY_F12, GDK_KEY_F12, kKeyF12}, 0x7B, 0x00580001, KeyEventKind::kKeyDown,
       true},
      // Arrows are extended keys with their set-1 scan codes.
      {"Left", {GDK_KEY_Left, GDK_KEY_Left, kKeyLeft}, 0x25, 0x014B0001, KeyEventKind::kKeyDown,
       true},
      {"Up released", {GDK_KEY_Up, GDK_KEY_Up, kKeyUp, true}, 0x26, 0xC1480001,
       KeyEventKind::kKeyUp, true},
      // The keypad's arrow (Num Lock off) is the same virtual key, not extended.
      {"KP Up", {GDK_KEY_KP_Up, GDK_KEY_KP_Up, kKeyKp8}, 0x26, 0x00480001,
       KeyEventKind::kKeyDown, true},
      // Alt combinations are system keys with the context bit.
      {"Alt+F", {GDK_KEY_f, GDK_KEY_f, kKeyEf, false, false, true}, 'F', 0x20210001,
       KeyEventKind::kSystemKeyDown, true},
      {"Alt", {GDK_KEY_Alt_L, GDK_KEY_Alt_L, kKeyAlt}, 0x12, 0x20380001,
       KeyEventKind::kSystemKeyDown, true},
      {"Ctrl+Alt+F", {GDK_KEY_f, GDK_KEY_f, kKeyEf, false, true, true}, 'F', 0x20210001,
       KeyEventKind::kKeyDown, true},
      {"F10", {GDK_KEY_F10, GDK_KEY_F10, 76}, 0x79, 0x00440001, KeyEventKind::kSystemKeyDown,
       true},
      // Auto-repeat sets the previous-state bit.
      {"a repeated",
       {GDK_KEY_a, GDK_KEY_a, kKeyA, false, true, false, false, /*repeat=*/true}, 'A',
       0x401E0001, KeyEventKind::kKeyDown, true},
      // clang-format on
  };
  for (const auto& c : kCases) {
    const std::optional<KeyMessage> key = TranslateKey(c.input);
    // Stops the test here, since the checks below dereference the optional.
    ASSERT_TRUE(key.has_value()) << c.name;
    EXPECT_EQ(key->virtual_key, c.virtual_key) << c.name;
    // Compared as unsigned bits, so that a value with bit 31 set, such as 0xC1480001, doesn't turn
    // negative.
    EXPECT_EQ(static_cast<uint32_t>(key->lparam), c.lparam) << c.name;
    EXPECT_EQ(key->kind, c.kind) << c.name;
    EXPECT_EQ(key->accelerator, c.accelerator) << c.name;
  }
  // A letter of another script is named after the same physical key.
  KeyInput cyrillic{GDK_KEY_Cyrillic_ef, GDK_KEY_a, kKeyA, false, true};
  ASSERT_TRUE(TranslateKey(cyrillic).has_value());
  // The typed value is Cyrillic, so the result must come from the second value, GDK_KEY_a.
  EXPECT_EQ(TranslateKey(cyrillic)->virtual_key, static_cast<uint32_t>('A'));
  // A dead accent yields no key message at all, so callers must check the optional before using
  // it.
  EXPECT_FALSE(TranslateKey({GDK_KEY_dead_acute, GDK_KEY_dead_acute, 21}).has_value());
}

// From a factor that is itself a step the answer is the neighbouring step, never the same one,
// except at the ends 0.25 and 5.0.
TEST(WebKitTranslateTest, ZoomSteps) {
  EXPECT_DOUBLE_EQ(NextZoomStep(1.0, true), 1.1);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.0, false), 0.9);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.05, true), 1.1);   // between steps: the next one up
  EXPECT_DOUBLE_EQ(NextZoomStep(1.05, false), 1.0);  // or down
  EXPECT_DOUBLE_EQ(NextZoomStep(5.0, true), 5.0);    // the ends hold
  EXPECT_DOUBLE_EQ(NextZoomStep(0.25, false), 0.25);
  // A factor beyond the range comes back to the top step rather than to the one below it.
  EXPECT_DOUBLE_EQ(NextZoomStep(9.0, false), 5.0);
}

}  // namespace
}  // namespace lumo::port
