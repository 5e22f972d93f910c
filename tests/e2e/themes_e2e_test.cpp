// The theme functions and decodeToFile in the packaged application and the real engine. The page
// gives the window a main menu, so that pictures of the window taken from the X server show what
// a style changes: the menu bar above the page turns to the style's window colour while the page
// keeps its own colours, and the system look comes back with "Windows". (The frame and title bar
// of an X11 window belong to the window manager; a style reaches them only where GTK draws them.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/packaged_fixture.h"
#include "e2e_support.h"
#include "styles/style_palettes.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PackagedAppEnvironment;
using testing::Process;
using testing::Shell;
using testing::TempDir;
using testing::WaitForWindow;
namespace fs = std::filesystem;

constexpr uint32_t kPageColor = 0x808080;  // the test page's background

// A picture of one X window, as 0xRRGGBB pixels.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;

  // The most frequent colour in rows [top, bottom), or 0 for an empty band.
  uint32_t DominantColor(int top, int bottom) const {
    std::map<uint32_t, int> counts;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
      for (int x = 0; x < width; ++x) ++counts[pixels[static_cast<size_t>(y) * width + x]];
    }
    uint32_t best = 0;
    int best_count = 0;
    for (const auto& [color, count] : counts) {
      if (count > best_count) best = color, best_count = count;
    }
    return best;
  }
};

// Takes the picture with ImageMagick's import, as a binary PPM file of 8-bit samples. An empty
// picture when that fails; *error then holds what import said.
Shot TakeShot(const std::string& window, const std::string& file, std::string* error = nullptr) {
  Shot shot;
  fs::remove(file);
  const std::string said = Shell("import -window " + window + " -depth 8 ppm:'" + file + "' 2>&1");
  if (error != nullptr) *error = said;
  const std::string bytes = testing::ReadFile(file);
  std::istringstream in(bytes);
  std::string magic;
  int max_value = 0;
  in >> magic >> shot.width >> shot.height >> max_value;
  in.get();  // the one white-space character before the samples
  const size_t at = static_cast<size_t>(in.tellg());
  if (magic != "P6" || max_value != 255 ||
      bytes.size() < at + static_cast<size_t>(shot.width) * shot.height * 3) {
    return Shot{};
  }
  for (size_t i = at; i + 2 < bytes.size(); i += 3) {
    shot.pixels.push_back(uint32_t{static_cast<uint8_t>(bytes[i])} << 16 |
                          uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8 |
                          static_cast<uint8_t>(bytes[i + 2]));
  }
  return shot;
}

// Waits until the window's title starts with `prefix` and answers the title.
std::string WaitForTitle(const std::string& window, const std::string& prefix) {
  std::string title;
  for (int i = 0; i < 200; ++i) {
    title = Shell("xdotool getwindowname " + window + " 2>/dev/null");
    if (title.rfind(prefix, 0) == 0 || title.rfind("themes failed", 0) == 0) return title;
    std::this_thread::sleep_for(100ms);
  }
  return title;
}

// A picture once the menu bar (the window's top rows) has a colour other than `previous`.
Shot ShotOnceMenuBarIsNot(const std::string& window, const std::string& file, uint32_t previous) {
  Shot shot;
  for (int i = 0; i < 50; ++i) {
    shot = TakeShot(window, file);
    if (shot.width > 0 && shot.DominantColor(2, 12) != previous) break;
    std::this_thread::sleep_for(100ms);
  }
  return shot;
}

TEST(ThemesE2ETest, SetThemeRepaintsTheWindowAndDecodeToFileWritesFiles) {
  TempDir dir, home, work;
  const std::string exe = dir.File("themes-app");
  testing::MakePackagedExe(
      dir, "themes-app",
      {{"lumo.ini",
        "[App]\nID=themes-e2e\nName=Themes E2E\nDirName=www\nDynamicAppTitle=1\n"
        "IndexHtml=themes.html\nWidth=480\nHeight=320\n"},
       {"www/themes.html",
        testing::ReadFile(std::string(LUMO_TEST_SOURCE_DIR) + "/e2e/themes/themes.html")}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  fs::create_directories(home.path() / "cache");
  const std::string results_path = work.File("results.json");
  Process app(exe, {results_path, work.File("")},
              PackagedAppEnvironment(home.File("")));

  const std::string window = WaitForWindow("^themes system$", 20);
  ASSERT_FALSE(window.empty()) << "the page never reported";
  // The title comes before the page's first paint: wait for the page's colour to show.
  std::string import_error;
  Shot system;
  for (int i = 0; i < 100; ++i) {
    system = TakeShot(window, work.File("system.ppm"), &import_error);
    if (system.width > 0 &&
        system.DominantColor(system.height - 30, system.height - 5) == kPageColor) {
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(system.width, 0) << "no picture of the window: " << import_error;
  const uint32_t system_menu_bar = system.DominantColor(2, 12);
  ASSERT_NE(system_menu_bar, kPageColor) << "the window shows no menu bar above the page";
  EXPECT_EQ(system.DominantColor(system.height - 30, system.height - 5), kPageColor);

  testing::WriteFile(work.File("go-system"), "");
  ASSERT_EQ(WaitForTitle(window, "themes styled"), "themes styled");
  const StylePalette* dark = FindStylePalette("Windows10 Dark");
  ASSERT_NE(dark, nullptr);
  const Shot styled = ShotOnceMenuBarIsNot(window, work.File("styled.ppm"), system_menu_bar);
  EXPECT_NE(styled.pixels, system.pixels);
  EXPECT_EQ(styled.DominantColor(2, 12), dark->window.Rgb()) << "the menu bar takes the window colour";
  EXPECT_EQ(styled.DominantColor(styled.height - 30, styled.height - 5), kPageColor)
      << "the page keeps its own colours";

  testing::WriteFile(work.File("go-styled"), "");
  EXPECT_EQ(WaitForTitle(window, "themes back"), "themes back {\"ok\":true,\"value\":true}");
  const Shot back = ShotOnceMenuBarIsNot(window, work.File("back.ppm"), dark->window.Rgb());
  EXPECT_EQ(back.DominantColor(2, 12), system_menu_bar) << "the system look is back";

  // What the functions answered.
  const std::string text = testing::ReadFile(results_path);
  ASSERT_GE(text.size(), 5u) << "no results";
  const json results = json::parse(text.substr(3, text.size() - 5), nullptr, false);
  ASSERT_TRUE(results.is_object()) << text;
  const auto ok = [&](const char* name, const json& value) {
    EXPECT_EQ(results.value(name, json()), (json{{"ok", true}, {"value", value}})) << name;
  };
  const json themes = results["themes"]["value"];
  ASSERT_TRUE(themes.is_array()) << results["themes"];
  EXPECT_EQ(themes.size(), 40u);
  EXPECT_EQ(themes.front(), "Amakrits");
  EXPECT_NE(std::find(themes.begin(), themes.end(), "Windows"), themes.end());
  ok("menu", true);
  ok("initial", "Windows");
  ok("set", true);
  ok("after", "Windows10 Dark");
  ok("setUnknown", false);
  ok("afterUnknown", "Windows10 Dark");
  ok("setOtherCase", false);
  ok("afterOtherCase", "Windows10 Dark");

  ok("decodeBytes", true);
  EXPECT_EQ(testing::ReadFile(work.File("out/a.bin")), std::string("\x01\x02\x03", 3));
  ok("decodeCanvas", true);
  const std::string png = testing::ReadFile(dir.File("saved/art.png"));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\0\x40\0\0\0\x20", 12)) << "64 x 32";
  EXPECT_FALSE(results["decodeDataUrl"]["ok"].get<bool>());
  EXPECT_NE(results["decodeDataUrl"]["value"].get<std::string>().find("Invalid Base64"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(work.File("bad.bin")));
  EXPECT_EQ(results["decodeMissing"], (json{{"ok", false}, {"value", "Missing filePath"}}));
}

}  // namespace
}  // namespace lumo
