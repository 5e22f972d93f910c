// A Linux package at home on the desktop, through the packager's command line: its icon stored
// by `build --icon`, its desktop entry written, validated by desktop-file-validate (Debian's
// desktop-file-utils), installed into a user's data folder and uninstalled down to the last
// file and folder it added.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "desktop/desktop_entry.h"
#include "desktop/png_codec.h"
#include "test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct RunResult {
  int exit_code;
  std::string output;  // stdout and stderr together
};

RunResult RunCommand(const std::string& command) {
  RunResult result{-1, {}};
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

const std::string kPack = LUMO_PACK_PATH;
const std::string kLumoIco = std::string(LUMO_TEST_SOURCE_DIR) + "/../resources/lumo.ico";
constexpr char kSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><circle cx=\"4\" cy=\"4\" "
    "r=\"4\" fill=\"teal\"/></svg>\n";

// Every file and folder below `root`, relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    tree.insert(fs::relative(entry.path(), root).generic_string() +
                (entry.is_directory() ? "/" : ""));
  }
  return tree;
}

class DesktopEntryCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("lumo.ini"), "[App]\nID=com.example.Notes\nName=My Notes\nDirName=www\n");
    WriteFile(dir_.File("www/index.html"), "<title>Notes</title>");
    WriteFile(dir_.File("icon.png"), EncodePng(2, 2, std::vector<uint8_t>(16, 0xC0)));
    WriteFile(dir_.File("icon.svg"), kSvg);
    fs::copy_file(kLumoIco, dir_.File("icon.ico"));
    fs::create_directories(dir_.path() / "data");
    fs::create_directories(dir_.path() / "system");
  }

  // Packages the app with `extra` options into `name`; fails the test when that fails.
  std::string Package(const std::string& name, const std::string& extra = "",
                      const std::string& ini = "lumo.ini") {
    const std::string out = dir_.File(name);
    const RunResult r = RunCommand(kPack + " build --ini " + Quote(dir_.File(ini)) + " --app " +
                                   Quote(dir_.File("www")) + " -o " + Quote(out) + " " + extra);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return out;
  }

  // lumo-pack desktop-entry with the test's own data folders.
  RunResult DesktopEntry(const std::string& packaged, const std::string& action) {
    return RunCommand("XDG_DATA_HOME=" + Quote(data()) + " XDG_DATA_DIRS=" +
                      Quote(dir_.File("system")) + " " + kPack + " desktop-entry " +
                      Quote(packaged) + " " + action);
  }

  std::string data() const { return dir_.File("data"); }
  std::string InstalledEntry(const std::string& name = "com.example.Notes") const {
    return data() + "/applications/" + name + ".desktop";
  }

  TempDir dir_;
};

// desktop-file-validate says nothing about a good entry: not an error, warning or hint.
void ExpectValid(const std::string& entry) {
  const RunResult r = RunCommand("desktop-file-validate " + Quote(entry));
  EXPECT_EQ(r.exit_code, 0) << entry << "\n" << r.output;
  EXPECT_EQ(r.output, "") << entry;
}

TEST_F(DesktopEntryCliTest, ALinuxPackageStoresItsIconAsGiven) {
  for (const char* format : {"png", "ico", "svg"}) {
    const std::string icon = dir_.File(std::string("icon.") + format);
    const std::string packaged = Package(std::string("app-") + format, "--icon " + Quote(icon));
    const std::string out = dir_.File(std::string("x-") + format);
    const RunResult r = RunCommand(kPack + " extract " + Quote(packaged) + " " + Quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFile(out + "/lumo-icon." + format), ReadFile(icon)) << format;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
      entries += entry.path().filename().string().rfind("lumo-icon", 0) == 0;
    }
    EXPECT_EQ(entries, 1) << format;
  }
}

TEST_F(DesktopEntryCliTest, AnIconThatCannotBeShownFailsTheBuildWithNoOutput) {
  WriteFile(dir_.File("notes.txt"), "not an image");
  WriteFile(dir_.File("cut.png"), ReadFile(dir_.File("icon.png")).substr(0, 40));
  WriteFile(dir_.File("photo.jpg"), "\xFF\xD8\xFF\xE0\x00\x10JFIF");
  WriteFile(dir_.File("huge.svg"), std::string(1048577, ' '));
  WriteFile(dir_.File("locked.png"), ReadFile(dir_.File("icon.png")));
  chmod(dir_.File("locked.png").c_str(), 0);
  fs::create_directories(dir_.path() / "folder.png");
  const std::string out = dir_.File("never");
  const struct {
    std::string options;
    const char* message;
  } cases[] = {
      {"--icon " + Quote(dir_.File("missing.png")), "Icon file not found"},
      {"--icon " + Quote(dir_.File("folder.png")), "is a folder, not a file"},
      {"--icon " + Quote(dir_.File("notes.txt")), "Icon file is invalid"},
      {"--icon " + Quote(dir_.File("cut.png")), "cut short"},
      {"--icon " + Quote(dir_.File("photo.jpg")), "a JPEG image; an icon must be a PNG, an ICO"},
      {"--icon " + Quote(dir_.File("huge.svg")), "Icon file is too large"},
      // Root reads any file: the case means nothing then.
      {geteuid() != 0 ? "--icon " + Quote(dir_.File("locked.png")) : "", "cannot be read"},
      {"--version-info ProductName=Notes", "is not a Windows executable"},
  };
  for (const auto& c : cases) {
    if (c.options.empty()) continue;
    const RunResult r = RunCommand(kPack + " build --ini " + Quote(dir_.File("lumo.ini")) +
                                   " --app " + Quote(dir_.File("www")) + " -o " + Quote(out) +
                                   " " + c.options);
    EXPECT_EQ(r.exit_code, 1) << c.options << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.options << "\n" << r.output;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
        << entry.path();
  }
}

// Written to a folder, the entry is valid and names its package, its icon beside it and the
// class of its windows; a package without an icon shows Lumo's.
TEST_F(DesktopEntryCliTest, AnEntryWrittenToAFolderIsValidAndNamesItsIcon) {
  // A folder name that needs the Exec line's quoting.
  fs::create_directories(dir_.path() / "My \"Apps\" $1");
  const struct {
    const char* icon;  // "": none
    const char* picture;
    const char* size;  // the picture's, as ImageMagick's identify reads it
  } cases[] = {
      {"icon.png", "com.example.Notes.png", "2x2"},
      {"icon.ico", "com.example.Notes.png", "256x256"},
      {"icon.svg", "com.example.Notes.svg", nullptr},
      {"", "com.example.Notes.png", "256x256"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string icon = *c.icon ? "--icon " + Quote(dir_.File(c.icon)) : "";
    const std::string packaged = Package("My \"Apps\" $1/notes " + std::to_string(n), icon);
    const std::string out = dir_.File("entry" + std::to_string(n++));
    fs::create_directories(out);
    const RunResult r = RunCommand(kPack + " desktop-entry " + Quote(packaged) + " -o " + Quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string entry = out + "/com.example.Notes.desktop";
    ExpectValid(entry);
    const std::string text = ReadFile(entry);
    EXPECT_EQ(DesktopEntryValue(text, "Name"), "My Notes");
    EXPECT_EQ(DesktopEntryValue(text, "TryExec"), packaged);
    EXPECT_EQ(DesktopEntryValue(text, "StartupWMClass"), "com.example.Notes");
    EXPECT_EQ(DesktopEntryValue(text, "Icon"), out + "/" + c.picture) << c.icon;
    if (c.size != nullptr) {
      const RunResult size =
          RunCommand("identify -format %wx%h " + Quote(out + "/" + c.picture));
      EXPECT_EQ(size.output, c.size) << c.icon;
    } else {
      EXPECT_EQ(ReadFile(out + "/" + c.picture), kSvg);
    }
  }
}

// Installed, the entry and every size of the icon land in the user's data folder; a second
// install with another icon replaces the first; the uninstall leaves the folder as it found it,
// the user's own files and folders untouched.
TEST_F(DesktopEntryCliTest, InstallAndUninstallLeaveNothingBehind) {
  const std::string ico_package = Package("notes", "--icon " + Quote(dir_.File("icon.ico")));
  const std::string svg_package = Package("notes-svg", "--icon " + Quote(dir_.File("icon.svg")));
  for (const bool user_files : {false, true}) {
    if (user_files) {
      WriteFile(data() + "/applications/other.desktop", "[Desktop Entry]\n");
      WriteFile(data() + "/icons/hicolor/32x32/apps/other.png", "x");
      fs::create_directories(data() + "/icons/hicolor/48x48/apps");
    }
    const std::set<std::string> before = Tree(data());

    RunResult r = DesktopEntry(ico_package, "--install");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ExpectValid(InstalledEntry());
    EXPECT_EQ(DesktopEntryValue(ReadFile(InstalledEntry()), "Icon"), "com.example.Notes");
    EXPECT_EQ(DesktopEntryValue(ReadFile(InstalledEntry()), "Exec"), ico_package);
    for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
      const std::string icon = data() + "/icons/hicolor/" + size + "/apps/com.example.Notes.png";
      EXPECT_EQ(RunCommand("identify -format %wx%h " + Quote(icon)).output, size);
    }

    r = DesktopEntry(svg_package, "--install");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(DesktopEntryValue(ReadFile(InstalledEntry()), "Exec"), svg_package);
    EXPECT_EQ(ReadFile(data() + "/icons/hicolor/scalable/apps/com.example.Notes.svg"), kSvg);
    EXPECT_FALSE(fs::exists(data() + "/icons/hicolor/16x16/apps/com.example.Notes.png"))
        << "the first install's icons stay behind";

    r = DesktopEntry(svg_package, "--uninstall");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(Tree(data()), before) << (user_files ? "with" : "without") << " the user's files";
  }
}

TEST_F(DesktopEntryCliTest, NeitherAnotherLauncherNorAnotherIconIsReplacedOrHidden) {
  const std::string packaged = Package("notes");
  const std::string foreign = "[Desktop Entry]\nType=Application\nName=Theirs\nExec=theirs\n";
  const struct {
    const char* what;
    std::string file;
    const char* action;
    const char* message;
  } cases[] = {
      {"the user's own entry", InstalledEntry(), "--install", "was not installed by lumo-pack"},
      {"the user's own entry", InstalledEntry(), "--uninstall", "was not installed by lumo-pack"},
      {"an icon of the same name", data() + "/icons/hicolor/256x256/apps/com.example.Notes.png",
       "--install", "was not installed by lumo-pack"},
      {"a launcher of the system", dir_.File("system/applications/com.example.Notes.desktop"),
       "--install", "would hide it"},
  };
  for (const auto& c : cases) {
    WriteFile(c.file, foreign);
    const std::set<std::string> before = Tree(data());
    const RunResult r = DesktopEntry(packaged, c.action);
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(ReadFile(c.file), foreign) << c.what;
    EXPECT_EQ(Tree(data()), before) << c.what;
    fs::remove(c.file);
  }
  const RunResult r = DesktopEntry(packaged, "--uninstall");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("No desktop entry of com.example.Notes is installed"), std::string::npos)
      << r.output;
}

// An ID with characters a desktop file ID cannot begin an element with gives a class that can.
TEST_F(DesktopEntryCliTest, AnIdIsMadeAValidDesktopFileId) {
  WriteFile(dir_.File("odd.ini"), "[App]\nID=1st..notes\nName=First Notes\nDirName=www\n");
  const std::string packaged = Package("odd", "", "odd.ini");
  const RunResult r = DesktopEntry(packaged, "--install");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ExpectValid(InstalledEntry("_1st.notes"));
  EXPECT_EQ(DesktopEntryValue(ReadFile(InstalledEntry("_1st.notes")), "StartupWMClass"),
            "_1st.notes");
}

TEST_F(DesktopEntryCliTest, CommandLineMistakesSayWhatIsWrong) {
  const std::string packaged = Package("notes");
  WriteFile(dir_.File("app.exe"), "MZ" + std::string(100, '\0'));
  const struct {
    std::string args;
    int exit_code;
    const char* message;
  } cases[] = {
      {"", 2, "desktop-entry needs PACKAGED"},
      {Quote(packaged) + " --install --uninstall", 2, "one of -o DIR, --install, --uninstall"},
      {Quote(packaged) + " --user", 2, "unknown option for desktop-entry: --user"},
      {Quote(packaged) + " other", 2, "takes one PACKAGED"},
      {Quote(dir_.File("missing")), 1, "Package not found"},
      {Quote(dir_.File("app.exe")), 1, "is not a Linux package"},
      {Quote(packaged) + " -o " + Quote(dir_.File("nowhere")), 1, "Output folder not found"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunCommand("cd " + Quote(dir_.File("")) + " && " + kPack +
                                   " desktop-entry " + c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_.File("com.example.Notes.desktop")));
}

}  // namespace
}  // namespace lumo
