// A packaged app at home on the desktop, as a dock or window switcher sees it: its windows'
// class (WM_CLASS) and icon (_NET_WM_ICON) read back from the X server, for the app started the
// way a launcher starts it (GLib's `gio launch` of its installed desktop entry), for its password
// prompt, and for the message of a runtime that carries no app.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/app_icon.h"
#include "desktop/builtin_icon.h"
#include "desktop/desktop_entry.h"
#include "desktop/icon_fixture.h"
#include "desktop/png_codec.h"
#include "e2e_support.h"
#include "test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PackagedAppEnvironment;
using testing::Process;
using testing::Shell;
using testing::TempDir;
using testing::WindowIconPicture;
using testing::WriteFile;

constexpr uint32_t kIconColor = 0x2080C0;

std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The sizes of a window's icon, with the colour of each middle pixel.
std::vector<std::string> Described(const std::vector<WindowIconPicture>& icon) {
  std::vector<std::string> described;
  for (const WindowIconPicture& picture : icon) {
    char text[48];
    std::snprintf(text, sizeof(text), "%lux%lu #%08x", picture.width, picture.height,
                  picture.middle);
    described.push_back(text);
  }
  return described;
}

// The icon the runtime gives windows from a one-coloured picture: every size, that colour.
std::vector<std::string> SolidWindowIcon(uint32_t rgb) {
  std::vector<std::string> described;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    char text[48];
    std::snprintf(text, sizeof(text), "%dx%d #%08x", size, size, 0xFF000000u | rgb);
    described.push_back(text);
  }
  return described;
}

class DesktopE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 48 * 48; ++i) rgba.insert(rgba.end(), {0x20, 0x80, 0xC0, 0xFF});
    WriteFile(dir_.File("icon.png"), EncodePng(48, 48, rgba));
    WriteFile(dir_.File("www/index.html"), "<title>page</title>");
    fs::create_directories(dir_.path() / "home/data");
    fs::create_directories(dir_.path() / "system");
  }

  // Packages an app of `ini` with the test's icon as `name`, with the build `options` given;
  // "" when lumo-pack fails.
  std::string Package(const std::string& name, const std::string& ini,
                      const std::string& options = "") {
    WriteFile(dir_.File(name + ".ini"), ini);
    const std::string out = dir_.File(name);
    fs::create_directories(fs::path(out).parent_path());
    const std::string said =
        Shell(std::string(LUMO_PACK_PATH) + " build --ini " + Quote(dir_.File(name + ".ini")) +
              " --app " + Quote(dir_.File("www")) + " -o " + Quote(out) + " --icon " +
              Quote(dir_.File("icon.png")) + " " + options + " 2>&1 && echo built");
    return said.size() >= 5 && said.substr(said.size() - 5) == "built" ? out : "";
  }

  testing::Environment Env() { return PackagedAppEnvironment(dir_.File("home/")); }

  TempDir dir_;
};

// Launched from its installed entry, the app's window carries the class the entry names and the
// icon it was packaged with; the process is the package the entry runs.
TEST_F(DesktopE2ETest, AnAppLaunchedFromItsEntryCarriesTheEntrysClassAndItsIcon) {
  if (Shell("command -v gio").empty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  // A folder with a blank and a quote: the entry's Exec line must quote them.
  const std::string packaged =
      Package("My 'Apps'/notes", "[App]\nID=org.example.E2eNotes\nName=E2E Notes\nDirName=www\n");
  ASSERT_FALSE(packaged.empty());
  const std::string install =
      Shell("XDG_DATA_HOME=" + Quote(dir_.File("home/data")) +
            " XDG_DATA_DIRS=" + Quote(dir_.File("system")) + " " + LUMO_PACK_PATH +
            " desktop-entry " + Quote(packaged) + " --install 2>&1");
  const std::string entry = dir_.File("home/data/applications/org.example.E2eNotes.desktop");
  ASSERT_TRUE(fs::exists(entry)) << install;
  const std::string wm_class =
      DesktopEntryValue(testing::ReadFile(entry), "StartupWMClass").value_or("");
  EXPECT_EQ(wm_class, "org.example.E2eNotes");

  // gio ends once the app is started; the app is ended by the test.
  Process launcher("/usr/bin/gio", {"launch", entry}, Env());
  const std::string window = testing::WaitForWindow("^E2E Notes$", 20);
  ASSERT_FALSE(window.empty()) << "the launched app opened no window";
  const pid_t app = testing::WindowProcess(window);
  ASSERT_GT(app, 0);
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app) + "/exe", ec).string(), packaged);

  EXPECT_EQ(testing::WindowClass(window), std::make_pair(wm_class, wm_class));
  EXPECT_EQ(Described(testing::WindowIcon(window)), SolidWindowIcon(kIconColor));

  EXPECT_EQ(launcher.WaitExit(10s), 0);
  kill(app, SIGKILL);
}

// The password prompt, the app's first window, already shows as the app. The package is
// compressed: the runtime takes its name, ID and password from the deflated lumo.ini.
TEST_F(DesktopE2ETest, ThePasswordPromptShowsAsTheApp) {
  const std::string packaged = Package(
      "locked", "[App]\nID=org.example.Locked\nName=Locked Notes\nDirName=www\nPassword=x\n",
      "--compress");
  ASSERT_FALSE(packaged.empty());
  Process app(packaged, {}, Env());
  const std::string prompt = testing::WaitForWindow("^Locked Notes$", 15);
  ASSERT_FALSE(prompt.empty()) << "no password prompt";
  EXPECT_EQ(testing::WindowClass(prompt),
            std::make_pair(std::string("org.example.Locked"), std::string("org.example.Locked")));
  EXPECT_EQ(Described(testing::WindowIcon(prompt)), SolidWindowIcon(kIconColor));
}

// Before any app is known, a message shows Lumo's own icon under the program's name.
TEST_F(DesktopE2ETest, TheMessageOfARuntimeWithoutAnAppShowsLumosIcon) {
  Process runtime(LUMO_RUNTIME_PATH, {}, Env());
  const std::string dialog = testing::WaitForWindow("^Error$", 15);
  ASSERT_FALSE(dialog.empty()) << "no error dialog";
  EXPECT_EQ(testing::WindowClass(dialog).first, "lumo-runtime");
  const std::vector<WindowIconPicture> icon = testing::WindowIcon(dialog);
  ASSERT_FALSE(icon.empty());
  // The 16-pixel picture is the built-in icon's own, pixel for pixel at its middle.
  std::vector<IconPicture> pictures;
  ASSERT_TRUE(IconPicturesOf(BuiltInIconFile(), &pictures).ok());
  testing::Pixels built_in;
  ASSERT_TRUE(testing::DecodePng(pictures[0].bytes, &built_in));
  const uint32_t rgba = built_in.At(8, 8);
  EXPECT_EQ(icon[0].width, 16u);
  EXPECT_EQ(icon[0].middle, (rgba & 0xFF) << 24 | rgba >> 8);
  EXPECT_EQ(icon.size(), 7u);
}

}  // namespace
}  // namespace lumo
