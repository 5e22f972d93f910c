// The start-up sequence through the headless fakes: every exit, in order, and
// what start-up leaves behind (globals, data folder, environment).
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "desktop/app_icon.h"
#include "desktop/builtin_icon.h"
#include "desktop/png_codec.h"
#include "fakes/headless_platform.h"
#include "packaged_fixture.h"
#include "startup/child_proof.h"
#include "startup/localized_messages.h"
#include "util/path_rules.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using port::HeadlessPlatform;
using testing::MakePackagedApp;
using testing::MakePackagedExe;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The least that start-up accepts: an ID, a name and a folder. It ends in a newline and inside
// [App], so a test adds a setting by appending its line.
constexpr char kIni[] = "[App]\nID=demo\nName=Demo App\nDirName=www\n";

// A headless platform whose executable is `exe` and whose command line is `args`.
class Launch {
 public:
  // `args` leaves out the program's own path; the constructor puts `exe` in front as argv[0].
  Launch(const TempDir& dir, const std::string& exe, std::vector<std::string> args = {})
      : argv_storage_(std::move(args)) {
    argv_storage_.insert(argv_storage_.begin(), exe);
    // The pointers are taken only after the insertion above, which moves the strings and would
    // leave earlier pointers dangling. From here on argv_storage_ must not change.
    for (auto& a : argv_storage_) argv_.push_back(a.data());
    platform_ = std::make_unique<HeadlessPlatform>(static_cast<int>(argv_.size()), argv_.data());
    // All known folders lie under "home" in the test's directory. A test can tell from that one
    // path whether start-up made anything, and launches over the same `dir` share their data
    // folders.
    platform_->SetFolderRoot(dir.File("home"));
  }
  HeadlessPlatform& platform() { return *platform_; }
  Startup& startup() {
    // Built at the first call, so a test can set up the platform beforehand. Later calls give the
    // same object, whose globals can be read after Run.
    if (!startup_) startup_ = std::make_unique<Startup>(*platform_);
    return *startup_;
  }
  // An empty result means that start-up succeeded and the application goes on; a number is the
  // exit code of a start that ended here.
  std::optional<int> Run() { return startup().Run(); }

 private:
  // The order of the members matters, as they are destroyed from last to first: the Startup before
  // the platform it works on, and the platform before the argument strings it was given.
  std::vector<std::string> argv_storage_;
  std::vector<char*> argv_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Startup> startup_;
};

TEST(StartupTest, NothingAppendedShowsMessage5InTheUsersLanguageAndEnds) {
  TempDir dir;
  const std::string exe = dir.File("bare.exe");
  // The copied test program has no archive after its image, which is what makes it a bare
  // executable.
  fs::copy_file(os::CurrentExePath(), exe);
  const struct {
    const char* language;
    const char* text;
    const char* caption;
    const char* button;
  } cases[] = {
      {"en", "This is not a valid Windows application.", "Error", "Accept"},
      {"es", "Esta no es una aplicación de Windows válida.", "Error", "Aceptar"},
      {"pt", "This is not a valid Windows application.", "Error", "Accept"},
  };
  // "pt" has no row of its own, so its dialog must come out in English, button included.
  for (const auto& c : cases) {
    Launch launch(dir, exe);
    launch.platform().SetUserLanguageCode(c.language);
    // A bare executable ends with 0, while a package that is there but cannot be read ends with 1,
    // as the next tests show.
    EXPECT_EQ(launch.Run(), 0);
    ASSERT_EQ(launch.platform().shown_dialogs.size(), 1u);
    const port::MessageDialogSpec& dialog = launch.platform().shown_dialogs[0];
    EXPECT_EQ(dialog.text, c.text);
    EXPECT_EQ(dialog.caption, c.caption);
    EXPECT_EQ(dialog.type, port::DialogType::kError);
    ASSERT_EQ(dialog.buttons.size(), 1u);
    EXPECT_EQ(dialog.buttons[0].caption, c.button);
    // The only button gives kMrYes although the dialog reports an error and asks nothing.
    EXPECT_EQ(dialog.buttons[0].result, port::kMrYes);
  }
}

TEST(StartupTest, AnUnreadableArchiveReportsTheReadersMessage) {
  TempDir dir;
  const std::string exe = dir.File("junk.exe");
  fs::copy_file(os::CurrentExePath(), exe);
  // Random bytes stand where the archive should be, so something is found after the image but no
  // reader knows its format.
  WriteFile(dir.File("junk"), testing::RandomBytes(5000, 9));
  ExeUtils(exe).AppendZipToExe(dir.File("junk"), exe);
  Launch launch(dir, exe);
  EXPECT_EQ(launch.Run(), 1);
  ASSERT_EQ(launch.platform().shown_dialogs.size(), 1u);
  // This is the archive reader's own text, shown as it is and not looked up in the message table.
  EXPECT_EQ(launch.platform().shown_dialogs[0].text, "Unhandled Archive Type");
}

TEST(StartupTest, SettingsThatNameNoApplicationSayThePackageIsDamaged) {
  TempDir dir;
  std::string utf16_without_mark;
  // A zero byte after each ASCII character gives little-endian UTF-16: "[" becomes 5B 00. With no
  // mark in front, nothing announces the encoding.
  for (char c : std::string(kIni)) utf16_without_mark += std::string{c, '\0'};
  const struct {
    const char* what;
    // The row with a NUL passes an explicit length, because a plain literal would end at the NUL
    // and the rest of the settings would be lost.
    std::vector<testing::PackagedFile> files;
    // Only the last row replaces this default: its archive is written with a password other than
    // the one start-up reads with.
    std::string password = ArchivePassword();
  } cases[] = {
      {"no ID", {{"lumo.ini", "[App]\nName=A\nDirName=www\n"}}},
      {"empty Name", {{"lumo.ini", "[App]\nID=a\nName=\nDirName=www\n"}}},
      {"no DirName", {{"lumo.ini", "[App]\nID=a\nName=A\n"}}},
      {"keys before any section", {{"lumo.ini", "ID=a\nName=A\nDirName=www\n"}}},
      {"no lumo.ini", {{"www/index.html", "x"}}},
      {"UTF-16 without a byte-order mark", {{"lumo.ini", utf16_without_mark}}},
      {"NUL bytes in the keys",
       {{"lumo.ini", std::string("[App]\nI\0D=a\nName=A\nDirName=w\n", 28)}}},
      {"enciphered with another password", {{"lumo.ini", kIni}}, "another password"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string exe = MakePackagedExe(dir, "app" + std::to_string(n++), c.files, c.password);
    Launch launch(dir, exe);
    // A language other than English shows that this message comes from the table, unlike the
    // archive reader's text in the test above.
    launch.platform().SetUserLanguageCode("de");
    EXPECT_EQ(launch.Run(), 1) << c.what;
    ASSERT_EQ(launch.platform().shown_dialogs.size(), 1u) << c.what;
    EXPECT_EQ(launch.platform().shown_dialogs[0].text,
              "Das Anwendungspaket ist beschädigt: Seine Einstellungen können nicht gelesen "
              "werden. Diese Anwendung kann nicht fortgesetzt werden und wird jetzt geschlossen.")
        << c.what;
    EXPECT_EQ(launch.platform().shown_dialogs[0].type, port::DialogType::kError);
    // The settings decide whether a password is asked for, so unreadable settings must lead to no
    // prompt.
    EXPECT_TRUE(launch.platform().shown_password_prompts.empty()) << c.what;
    EXPECT_FALSE(fs::exists(dir.File("home"))) << c.what << ": nothing is made for it";
  }
}

// The ID names the data folder, which a declined installation deletes: an ID that is no plain
// folder name stops start-up before any folder is made.
TEST(StartupTest, AnIdThatIsNoPlainFolderNameStopsBeforeAnyFolderIsMade) {
  TempDir dir;
  int n = 0;
  // Each ID breaks a different rule: "x/../.." climbs out of its parent, "con" is a device name on
  // Windows, and Windows drops the final dot of "app.". The 65 plain letters can fail only by
  // their length.
  for (const std::string& id :
       std::vector<std::string>{"..", ".", "a/b", "a\\b", "x/../..", "C:", "con", "app.",
                                std::string(65, 'i'), "tab\tid"}) {
    const std::string exe = MakePackagedApp(dir, "[App]\nID=" + id + "\nName=Demo\nDirName=www\n",
                                            "app" + std::to_string(n++));
    Launch launch(dir, exe);
    EXPECT_EQ(launch.Run(), 1) << id;
    ASSERT_EQ(launch.platform().shown_dialogs.size(), 1u) << id;
    std::string expected;
    GetLocalizedMessage(kMsgInvalidAppId, "en", &expected);
    EXPECT_EQ(launch.platform().shown_dialogs[0].text, expected) << id;
    // The root itself must be missing, so this also catches a folder that was made first and
    // removed after the check.
    EXPECT_FALSE(fs::exists(dir.File("home"))) << id << ": a folder was made";
  }
}

TEST(StartupTest, FillsTheGlobalsDataFolderLoaderAndEnvironment) {
  TempDir dir;
  // The settings begin with the UTF-8 byte-order mark. It must be skipped, or the first line would
  // not read as [App] and no key would be found.
  const std::string exe = MakePackagedApp(dir, std::string("\xEF\xBB\xBF") + kIni);
  Launch launch(dir, exe);
  // Variables of this kind steer which browser WebView2 picks. Start-up must remove inherited
  // ones, as the zero counts below check, so that the user's environment does not choose the
  // engine.
  launch.platform().SetEnv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\inherited");
  launch.platform().SetEnv("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1");
  ASSERT_EQ(launch.Run(), std::nullopt);

  const LoaderGlobals& g = launch.startup().globals();
  EXPECT_EQ(g.app_id, "demo");
  EXPECT_EQ(g.app_name, "Demo App");
  EXPECT_EQ(g.app_dir_name, "www");
  // kIni has no IndexHtml line, so this is the default.
  EXPECT_EQ(g.app_index_html, "index.html");
  std::string local;
  launch.platform().KnownFolderPath(port::KnownFolder::kLocalAppData, &local);
  // The known folder's path ends in a delimiter. Taking it from there keeps the expected paths
  // right on systems with either slash.
  const char delimiter = local.back();
  EXPECT_EQ(g.app_data_folder, local + "demo" + delimiter);
  EXPECT_EQ(g.webview2_folder, g.app_data_folder + "Win32" + delimiter);
  EXPECT_EQ(g.webview2_loader_path, g.webview2_folder + "WebView2LoaderWin32.dll");
  EXPECT_EQ(ReadFile(g.webview2_loader_path), "loader-bytes");

  const auto& env = launch.platform().environment();
  // The folder that holds the loader also serves as the engine's user data folder.
  EXPECT_EQ(env.at("WEBVIEW2_USER_DATA_FOLDER"), g.webview2_folder);
  EXPECT_EQ(env.at("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), kDefaultBrowserArguments);
  EXPECT_EQ(env.count("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), 0u);
  EXPECT_EQ(env.count("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"), 0u);
  // Comparing the whole list also proves that the engine was given a loader path exactly once.
  EXPECT_EQ(launch.platform().engine().loader_paths,
            std::vector<std::string>{g.webview2_loader_path});
  EXPECT_TRUE(launch.platform().shown_dialogs.empty());
}

// LUMO_AUTOMATION=1 adds the remote-debugging port to the engine's arguments; a port that is no
// port, or a driver waiting while automation is off, ends the start with no window and no dialog.
TEST(StartupTest, AutomationOpensThePortOnlyOnRequestAndADriverWithoutItEndsTheStart) {
  TempDir dir;
  const std::string exe = MakePackagedApp(dir, kIni);
  const struct {
    const char* what;
    const char* automation;
    const char* port;
    bool driver_waits;
    std::optional<int> exit;
    // Only the end is compared, because the port is appended to the default arguments. A null
    // marks the rows whose start must end early.
    const char* arguments_end;  // of WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS when the start goes on
  } cases[] = {
      {"off", nullptr, nullptr, false, std::nullopt, kDefaultBrowserArguments},
      {"on", "1", nullptr, false, std::nullopt, " --remote-debugging-port=9222"},
      {"on, a port", "1", "9333", false, std::nullopt, " --remote-debugging-port=9333"},
      {"on, a driver waits", "1", nullptr, true, std::nullopt, " --remote-debugging-port=9222"},
      {"off, a driver waits", "0", nullptr, true, 1, nullptr},
      {"on, no port", "1", "0", false, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch(dir, exe);
    // A null leaves the variable unset, which is a different case from setting it to "0".
    if (c.automation) launch.platform().SetEnv("LUMO_AUTOMATION", c.automation);
    if (c.port) launch.platform().SetEnv("LUMO_AUTOMATION_PORT", c.port);
    // A waiting driver is fine once automation is on; with automation off the same driver ends the
    // start with 1.
    launch.platform().engine().awaited_by_driver = c.driver_waits;
    EXPECT_EQ(launch.Run(), c.exit);
    EXPECT_TRUE(launch.platform().shown_dialogs.empty());
    const auto& env = launch.platform().environment();
    const auto arguments = env.find("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    if (!c.arguments_end) {
      // The arguments are set when the engine is prepared, so finding none shows that the start
      // ended before that step.
      EXPECT_EQ(arguments, env.end()) << "the engine was prepared";
      continue;
    }
    ASSERT_NE(arguments, env.end());
    const std::string end = c.arguments_end;
    // The size is checked first because the subtraction is unsigned: a shorter value would wrap
    // round to a huge position and compare would throw.
    EXPECT_TRUE(arguments->second.size() >= end.size() &&
                arguments->second.compare(arguments->second.size() - end.size(), end.size(),
                                          end) == 0)
        << arguments->second;
  }
}

// lumo-pack dev starts the bare runtime with the project in its environment; a packaged app
// runs what it carries, whatever its environment says.
TEST(StartupTest, ABareRuntimeRunsADevProjectAndAPackagedAppNeverDoes) {
  TempDir dir;
  const std::string bare = dir.File("bare.exe");
  fs::copy_file(os::CurrentExePath(), bare);
  WriteFile(dir.File("project/lumo.ini"), kIni);
  WriteFile(dir.File("project/www/index.html"), "<p>dev</p>");
  // These bytes differ from the "loader-bytes" of a packaged application, so the loader file on
  // disk tells which source was used.
  WriteFile(dir.File("loader.dll"), "dev-loader-bytes");
  // Sets the three variables a dev start reads. The test uses it for the bare runtime and for the
  // packaged application, so the executable alone makes the difference.
  auto dev_environment = [&dir](HeadlessPlatform& platform, const std::string& app) {
    platform.SetEnv(kDevIniVariable, dir.File("project/lumo.ini"));
    platform.SetEnv(kDevAppVariable, app);
    platform.SetEnv(kDevLoaderVariable, dir.File("loader.dll"));
  };

  {
    // The block ends this launch before the packaged one starts. Both use the ID "demo", and a
    // lock still held would make the later start end as a second instance.
    Launch dev(dir, bare);
    dev_environment(dev.platform(), dir.File("project/www"));
    ASSERT_EQ(dev.Run(), std::nullopt);
    const LoaderGlobals& g = dev.startup().globals();
    ASSERT_TRUE(g.dev.has_value());
    // The folder as the runtime names it: absolute, in the system's own delimiters.
    const char delimiter = g.dev->app_folder.back();
    EXPECT_EQ(g.dev->app_folder, dir.File("project") + delimiter + "www" + delimiter);
    EXPECT_EQ(g.app_name, "Demo App");
    EXPECT_EQ(g.app_dir_name, "www");
    EXPECT_EQ(ReadFile(g.webview2_loader_path), "dev-loader-bytes");
    EXPECT_TRUE(dev.platform().shown_dialogs.empty());

    // A project that is not there ends the start with the reason on the terminal, no dialog.
    Launch missing(dir, bare);
    dev_environment(missing.platform(), dir.File("project/nothing"));
    // The dev launch above is still alive here. A start that ends as a second instance gives 0, so
    // the 1 belongs to the missing project.
    EXPECT_EQ(missing.Run(), 1);
    EXPECT_TRUE(missing.platform().shown_dialogs.empty());
  }  // the dev start's instance lock goes with it

  // The dev folder named below does exist, so the variables could have been followed; the checks
  // show they were not.
  Launch packaged(dir, MakePackagedApp(dir, kIni));
  dev_environment(packaged.platform(), dir.File("project/www"));
  ASSERT_EQ(packaged.Run(), std::nullopt);
  EXPECT_FALSE(packaged.startup().globals().dev.has_value());
  EXPECT_EQ(ReadFile(packaged.startup().globals().webview2_loader_path), "loader-bytes");
}

TEST(StartupTest, SettingsEdgeCases) {
  TempDir dir;
  const struct {
    const char* what;
    const char* extra;
    // An absent IndexHtml gives "index.html", but a present and empty one stays empty.
    // WebviewArguments differ: a value of blanks counts as absent and gives the default.
    const char* index_html;
    const char* arguments;
  } cases[] = {
      {"IndexHtml absent", "", "index.html", kDefaultBrowserArguments},
      {"IndexHtml present but empty", "IndexHtml=\n", "", kDefaultBrowserArguments},
      {"WebviewArguments of blanks", "WebviewArguments=   \n", "index.html",
       kDefaultBrowserArguments},
      {"WebviewArguments replace the default", "WebviewArguments=--mute-audio\n", "index.html",
       "--mute-audio"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The settings are inside the archive, so each row needs an executable of its own. All share
    // the ID "demo", which works because each launch ends with its turn of the loop.
    const std::string exe =
        MakePackagedApp(dir, std::string(kIni) + c.extra, "app" + std::to_string(n++));
    Launch launch(dir, exe);
    ASSERT_EQ(launch.Run(), std::nullopt) << c.what;
    EXPECT_EQ(launch.startup().globals().app_index_html, c.index_html) << c.what;
    EXPECT_EQ(launch.platform().environment().at("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"),
              c.arguments)
        << c.what;
  }
}

// A loader left by an earlier run that differs from the archive's copy (torn by a crash, emptied,
// another version) would keep the engine from starting for ever: it is replaced, and one that
// matches is left alone.
TEST(StartupTest, ALoaderFileThatDiffersFromThePackagedOneIsReplaced) {
  TempDir dir;
  const std::string exe = MakePackagedApp(dir, kIni);
  std::string loader;
  {
    Launch first(dir, exe);
    ASSERT_EQ(first.Run(), std::nullopt);
    // The path is copied out because the globals go with the launch at the end of this block,
    // which also frees the instance lock for the launches below.
    loader = first.startup().globals().webview2_loader_path;
  }
  // Each row defeats a weaker comparison: "loader-by" is a correct beginning, "LOADER-BYTES" has
  // the right 12 bytes of length, and the longer one starts with the whole correct content.
  const struct {
    const char* what;
    std::string left;
  } cases[] = {
      {"empty", ""},
      {"torn", "loader-by"},
      {"same size, other bytes", "LOADER-BYTES"},
      {"longer", "loader-bytes and more"},
  };
  for (const auto& c : cases) {
    WriteFile(loader, c.left);
    Launch again(dir, exe);
    ASSERT_EQ(again.Run(), std::nullopt) << c.what;
    EXPECT_EQ(ReadFile(loader), "loader-bytes") << c.what;
  }
  // The same bytes are not written again.
  const auto written = fs::last_write_time(fs::u8path(loader));
  // Sets the file's time back by an hour. A rewrite would bring it to the present, whereas without
  // this step a quick rewrite could leave a time too close to tell apart.
  fs::last_write_time(fs::u8path(loader), written - std::chrono::hours(1));
  Launch unchanged(dir, exe);
  ASSERT_EQ(unchanged.Run(), std::nullopt);
  EXPECT_EQ(fs::last_write_time(fs::u8path(loader)), written - std::chrono::hours(1));
  // A loader of any bytes (a real one is a binary file) that matches is not written again.
  const std::string binary = testing::RandomBytes(4096, 7);
  // The ID here is "binary" because the `unchanged` launch still runs and holds the lock of
  // "demo". The other ID also gives this loader a folder of its own.
  const std::string binary_exe =
      MakePackagedExe(dir, "binary.exe",
                      {{"lumo.ini", "[App]\nID=binary\nName=Binary\nDirName=www\n"},
                       {"www/index.html", "<html></html>"},
                       {"WebView2LoaderWin32.dll", binary}});
  std::string binary_loader;
  {
    // This launch must end before `binary_again` starts, since both have the same ID.
    Launch first(dir, binary_exe);
    ASSERT_EQ(first.Run(), std::nullopt);
    binary_loader = first.startup().globals().webview2_loader_path;
  }
  EXPECT_EQ(ReadFile(binary_loader), binary);
  const auto binary_written = fs::last_write_time(fs::u8path(binary_loader));
  fs::last_write_time(fs::u8path(binary_loader), binary_written - std::chrono::hours(1));
  Launch binary_again(dir, binary_exe);
  ASSERT_EQ(binary_again.Run(), std::nullopt);
  EXPECT_EQ(fs::last_write_time(fs::u8path(binary_loader)), binary_written - std::chrono::hours(1));
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(fs::u8path(loader).parent_path())) {
    EXPECT_EQ(entry.path().filename(), "WebView2LoaderWin32.dll");
  }
}

TEST(StartupTest, ThemeSettingGoesToTheStyleManager) {
  TempDir dir;
  const struct {
    // "windows" shows that the style's name is matched without regard to case.
    const char* theme;
    bool error_shown;
  } cases[] = {{"Windows", false}, {"windows", false}, {"No Such Style", true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string exe = MakePackagedApp(dir, std::string(kIni) + "Theme=" + c.theme + "\n",
                                            "app" + std::to_string(n++));
    Launch launch(dir, exe);
    EXPECT_EQ(launch.Run(), std::nullopt) << c.theme;  // start-up goes on either way
    const auto& dialogs = launch.platform().shown_dialogs;
    EXPECT_EQ(dialogs.size(), c.error_shown ? 1u : 0u) << c.theme;
    // The size check above does not stop the test, so this guards the access when the dialog is
    // missing.
    if (c.error_shown && !dialogs.empty()) {
      EXPECT_EQ(dialogs[0].text, std::string("Style '") + c.theme + "' not found");
    }
  }
}

TEST(StartupTest, EnginesWithoutLoaderGetNoLoaderFile) {
  TempDir dir;
  Launch launch(dir, MakePackagedApp(dir, kIni));
  // Set before Run, because start-up asks the engine whether it needs a loader file at all.
  launch.platform().engine().uses_loader_library = false;
  ASSERT_EQ(launch.Run(), std::nullopt);
  // The data folder is still made; only the loader is left out.
  EXPECT_TRUE(fs::is_directory(fs::u8path(launch.startup().globals().app_data_folder)));
  EXPECT_FALSE(fs::exists(fs::u8path(launch.startup().globals().webview2_loader_path)));
}

// Pictures as the platform is given them, to compare the icon given with the one expected.
std::vector<std::string> PictureBytes(const std::vector<IconPicture>& pictures) {
  std::vector<std::string> bytes;
  for (const IconPicture& picture : pictures) bytes.push_back(picture.bytes);
  return bytes;
}

std::vector<std::string> PicturesOf(std::string_view icon_file) {
  std::vector<IconPicture> pictures;
  // A failed read is reported but does not stop the helper, which then returns whatever pictures
  // it has.
  EXPECT_TRUE(IconPicturesOf(icon_file, &pictures).ok());
  return PictureBytes(pictures);
}

// The window class, name and icon reach the platform before the first window of the application
// (here the password prompt, which is closed: start-up ends right there); the messages of a
// package that cannot be read, and a package whose icon cannot be shown, show Lumo's icon.
TEST(StartupTest, TheApplicationsIdentityIsGivenBeforeItsFirstWindow) {
  TempDir dir;
  // Two by two pixels of four bytes each make the 16 bytes.
  const std::string png = EncodePng(2, 2, std::vector<uint8_t>(16, 0x80));
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const std::vector<std::string> lumo = PicturesOf(BuiltInIconFile());
  const struct {
    const char* what;
    std::vector<testing::PackagedFile> icon_entries;
    bool svg_readable;
    // The SVG wins over the PNG although it comes later in its archive, so the kind of icon
    // decides and not the order of entries. The damaged PNG is cut at 30 bytes, inside its header
    // chunk, which runs to byte 33.
    std::vector<std::string> shown;
  } cases[] = {
      {"a PNG", {{"lumo-icon.png", png}}, true, {png}},
      {"an ICO", {{"lumo-icon.ico", std::string(BuiltInIconFile())}}, true, lumo},
      {"an SVG before a PNG", {{"lumo-icon.png", png}, {"lumo-icon.svg", svg}}, true, {svg}},
      {"an SVG the port cannot draw", {{"lumo-icon.svg", svg}}, false, lumo},
      {"a damaged icon", {{"lumo-icon.png", png.substr(0, 30)}}, true, lumo},
      {"no icon", {}, true, lumo},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<testing::PackagedFile> files = {
        {"lumo.ini", "[App]\nID=1st..Demo\nName=Demo App\nDirName=www\nPassword=secret\n"},
        {"www/index.html", "<html></html>"}};
    files.insert(files.end(), c.icon_entries.begin(), c.icon_entries.end());
    Launch launch(dir, MakePackagedExe(dir, "app" + std::to_string(n++), files));
    launch.platform().svg_readable = c.svg_readable;
    EXPECT_EQ(launch.Run(), 0) << c.what;
    ASSERT_EQ(launch.platform().shown_password_prompts.size(), 1u) << c.what;
    const port::AppIdentity& identity = launch.platform().app_identity();
    // The class is made from the ID "1st..Demo": a leading digit gets an underscore in front, and
    // two dots in a row become one.
    EXPECT_EQ(identity.window_class, "_1st.Demo") << c.what;
    EXPECT_EQ(identity.name, "Demo App") << c.what;
    EXPECT_EQ(PictureBytes(identity.icon), c.shown) << c.what;
    // Lumo's icon is drawn only when it is shown.
    const bool lumo_first = PictureBytes(launch.platform().identity_calls[0].icon) == lumo;
    EXPECT_EQ(lumo_first, c.shown == lumo && c.svg_readable) << c.what;
  }

  // A package that cannot be read shows its message with Lumo's icon, under no class of its own.
  const std::string bare = dir.File("bare");
  fs::copy_file(os::CurrentExePath(), bare);
  Launch launch(dir, bare);
  EXPECT_EQ(launch.Run(), 0);
  EXPECT_EQ(launch.platform().shown_dialogs.size(), 1u);
  // No settings were read, so there is no ID to make a class from.
  EXPECT_EQ(launch.platform().app_identity().window_class, "");
  EXPECT_EQ(PictureBytes(launch.platform().app_identity().icon), lumo);
}

TEST(StartupTest, PasswordGateAndSingleInstanceRule) {
  TempDir dir;
  const std::string exe = MakePackagedApp(dir, std::string(kIni) + "Password=Open Sesame\n");
  // Start-up compares a proof with the real time, so a fixed time like the one in the proof's own
  // test would be refused as too old.
  const int64_t now = UnixSecondsNow();
  const std::string other_page = "file:///other.html";
  // What the running application hands the child window it starts.
  const std::string proof = MakeChildProof("Open Sesame", "demo", other_page, now);
  // Two exemptions are tested separately. A valid proof spares the child the password prompt;
  // being a child, with exactly the ID and a page as arguments, spares it the instance rule. A
  // child without a proof can therefore still run beside its parent once the password is typed.
  const struct {
    const char* what;
    std::vector<std::string> args;
    // What the user enters at the prompt. An empty list means that the prompt is closed.
    std::vector<std::string> typed;
    bool other_instance;
    bool prompt_shown;
    std::optional<int> result;
    // The refused proofs each differ in one respect: the page, the password, or the time, which at
    // 600 seconds old is ten times the limit.
    std::string proof = "";  // in the environment when not empty
  } cases[] = {
      {"right password", {}, {"Open Sesame"}, false, true, std::nullopt},
      {"wrong password", {}, {"open sesame"}, false, true, 0},
      {"prompt closed", {}, {}, false, true, 0},
      // Anybody can type the ID: it opens nothing by itself.
      {"AppId first still asks", {"demo"}, {"Open Sesame"}, false, true, std::nullopt},
      {"AppId first, prompt closed", {"demo"}, {}, false, true, 0},
      {"AppId in other case asks too", {"Demo"}, {}, false, true, 0},
      // The prompt comes before the instance rule: a second start still asks.
      {"second instance", {}, {"Open Sesame"}, true, true, 0},
      {"child instance with its parent's proof runs alongside",
       {"demo", other_page},
       {},
       true,
       false,
       std::nullopt,
       proof},
      {"child instance without a proof is asked", {"demo", other_page}, {}, true, true, 0},
      {"child instance that knows the password runs alongside",
       {"demo", other_page},
       {"Open Sesame"},
       true,
       true,
       std::nullopt},
      {"a proof for another page is refused",
       {"demo", "file:///else.html"},
       {},
       true,
       true,
       0,
       proof},
      {"a proof made without the password is refused",
       {"demo", other_page},
       {},
       true,
       true,
       0,
       MakeChildProof("guess", "demo", other_page, now)},
      {"an old proof is refused",
       {"demo", other_page},
       {},
       true,
       true,
       0,
       MakeChildProof("Open Sesame", "demo", other_page, now - 600)},
      {"AppId alone is no child", {"demo"}, {"Open Sesame"}, true, true, 0},
      {"three arguments are no child", {"demo", "file:///a", "x"}, {"Open Sesame"}, true, true, 0},
  };
  for (const auto& c : cases) {
    Launch launch(dir, exe, c.args);
    for (const auto& text : c.typed) launch.platform().QueuePasswordText(text);
    // The other instance is named by the application's ID, the same name the instance rule goes
    // by.
    if (c.other_instance) launch.platform().SimulateOtherInstance("demo");
    // With an empty proof the variable stays unset, as in a start from the desktop.
    if (!c.proof.empty()) launch.platform().SetEnv(kChildProofVariable, c.proof);
    EXPECT_EQ(launch.Run(), c.result) << c.what;
    EXPECT_EQ(launch.platform().shown_password_prompts.size(), c.prompt_shown ? 1u : 0u) << c.what;
    if (c.prompt_shown && !launch.platform().shown_password_prompts.empty()) {
      EXPECT_EQ(launch.platform().shown_password_prompts[0].caption, "Demo App");
    }
    // Nothing the application starts may inherit the proof.
    EXPECT_EQ(launch.platform().GetEnv(kChildProofVariable), std::nullopt) << c.what;
  }
}

// A second start hands its arguments to the first, in the first's loop, and ends; a child
// window hands nothing over; a message that is no list of strings is ignored.
TEST(StartupTest, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  TempDir dir;
  const std::string exe = MakePackagedApp(dir, kIni);
  Launch first(dir, exe);
  ASSERT_EQ(first.Run(), std::nullopt);
  std::vector<std::vector<std::string>> heard;
  // Set after Run, when the first instance is already running; the start itself must not call it.
  first.startup().SetOnLaterStart(
      [&](const std::vector<std::string>& arguments) { heard.push_back(arguments); });

  Launch second(dir, exe, {"open", "a b.txt"});
  // The second start ends with 0 and no error, having only queued its arguments for the first.
  EXPECT_EQ(second.Run(), 0);
  EXPECT_TRUE(heard.empty()) << "heard outside the first instance's loop";
  first.platform().ProcessPendingEvents();
  // The list begins with the program's own path, as argv does, and "a b.txt" arrives as one
  // argument despite its blank.
  EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{exe, "open", "a b.txt"}}));

  // The ID followed by a page makes this a child window. It runs beside the first even without a
  // proof, since this application has no password.
  Launch child(dir, exe, {"demo", "file:///other.html"});
  EXPECT_EQ(child.Run(), std::nullopt);
  EXPECT_TRUE(child.platform().sent_to_first_instance.empty());

  // Never run: only its platform is used, to send raw messages to the first instance.
  Launch stranger(dir, exe);
  // In turn: no JSON, JSON that is no list, a list without strings, and a list where one item is
  // no string. The last must be dropped whole and not passed on in part.
  for (const char* message : {"not json", "{\"a\": 1}", "[1, 2]", "[\"x\", null]"}) {
    ASSERT_TRUE(stranger.platform().SendToFirstInstance("demo", message).ok());
  }
  first.platform().ProcessPendingEvents();
  // Still just the one call from the real second start.
  EXPECT_EQ(heard.size(), 1u);
}

TEST(StartupTest, AllowInstancesLetsEveryStartRun) {
  TempDir dir;
  const std::string exe = MakePackagedApp(dir, std::string(kIni) + "AllowInstances=1\n");
  Launch launch(dir, exe);
  launch.platform().SimulateOtherInstance("demo");
  EXPECT_EQ(launch.Run(), std::nullopt);
  // Two real starts in this process: the first holds the lock, the second runs anyway.
  Launch again(dir, exe);
  // The launch above is still alive, so this start meets a real lock and not only the simulated
  // one.
  EXPECT_EQ(again.Run(), std::nullopt);
}

TEST(StartupTest, FirstInstanceHoldsTheLockUntilItEnds) {
  TempDir dir;
  const std::string exe = MakePackagedApp(dir, kIni);
  // Held by pointer so that the test can end it at a chosen point, before its scope closes.
  auto first = std::make_unique<Launch>(dir, exe);
  ASSERT_EQ(first->Run(), std::nullopt);
  {
    // A second start holds the lock too while it runs, like a handle to a named mutex.
    Launch second(dir, exe);
    EXPECT_EQ(second.Run(), 0);
  }
  // The second start's hold went with the block above, so this releases the last one. If either
  // remained, the third start would end with 0.
  first.reset();
  Launch third(dir, exe);
  EXPECT_EQ(third.Run(), std::nullopt);
}

TEST(StartupTest, LargeSettingsFileIsRead) {
  TempDir dir;
  // Filler keys bring the settings to 10 MiB. Each is numbered with the size so far, which grows
  // every time, so no key repeats.
  std::string ini = kIni;
  while (ini.size() < 10 * 1024 * 1024) ini += "Filler" + std::to_string(ini.size()) + "=x\n";
  Launch launch(dir, MakePackagedApp(dir, ini));
  EXPECT_EQ(launch.Run(), std::nullopt);
  // The real keys stand before the filler, so this shows they survive reading a file of that size.
  EXPECT_EQ(launch.startup().globals().app_name, "Demo App");
}

}  // namespace
}  // namespace lumo
