// The start-up sequence of a packaged application: it opens the archive
// appended to the executable, loads lumo.ini, fills the loader globals,
// gives the platform the application's identity on the desktop (window class
// and icon), applies the visual style, prepares the per-application data folder and the
// engine's environment, checks the engine's runtime, asks for the
// application's password and applies the single-instance rule, in that order.
// A second start of a single-instance application hands its arguments to the
// first (SetOnLaterStart) and ends.
//
// Every fatal condition ends start-up with an exit code after the dialog that
// belongs to it, or none: 1 for a damaged package (an unreadable archive,
// settings that cannot be read, an ID that is no plain folder name), else 0. The
// Startup object owns the archive, its bytes and the settings for the life of
// the process; the main window borrows them.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/exe_utils.h"
#include "archive/zip_reader.h"
#include "port/os/os_files.h"
#include "port/port.h"
#include "settings/app_settings.h"
#include "startup/automation.h"
#include "startup/dev_mode.h"

namespace lumo {

// The default browser arguments, used when WebviewArguments is empty or blank.
inline constexpr char kDefaultBrowserArguments[] =
    "--disable-logging --disable-web-security --disable-features=RendererCodeIntegrity "
    "--enable-features=msSpeechRecognition --autoplay-policy=no-user-gesture-required";
inline constexpr char kLoaderFileName[] = "WebView2LoaderWin32.dll";

// Strings set once by start-up and read-only afterwards.
struct LoaderGlobals {
  std::string app_id;
  std::string app_name;
  std::string app_dir_name;
  std::string app_index_html;
  std::string app_data_folder;  // the user's local application data + AppId, with a delimiter
  std::string webview2_folder;  // AppDataFolder + "Win32" + delimiter
  std::string webview2_loader_path;
  std::string browser_arguments;  // what the engine is started with
  // Set when lumo-pack dev started this bare runtime on a project folder.
  std::optional<DevProject> dev;
  // LUMO_AUTOMATION=1: a WebDriver client may drive the window.
  Automation automation;
};

// The application's data folder: the user's local application-data folder, then the ID, then a
// path delimiter.
std::string AppDataFolderPath(const port::Platform& platform, const std::string& app_id);

class Startup {
 public:
  explicit Startup(port::Platform& platform);

  // Runs the whole sequence up to the single-instance rule. Returns nullopt
  // when the application may go on to its main window, else the exit code.
  std::optional<int> Run();

  const LoaderGlobals& globals() const { return globals_; }
  ZipArchive& archive() { return archive_; }
  const AppSettings& settings() const { return settings_; }
  // Whether the command line is that of a child window: exactly AppId and a URI.
  bool IsChildInstance() const;
  // Runs on the user-interface thread when a later start of this single-instance application
  // hands over its arguments (its executable path first, as getArgs answers them).
  void SetOnLaterStart(std::function<void(const std::vector<std::string>& arguments)> handler) {
    on_later_start_ = std::move(handler);
  }

 private:
  std::optional<int> LoadExeZip();
  std::optional<int> LoadDevProject();
  void LoadAppSettings();
  // Gives the platform the application's class (from its ID), name and icon (the package's,
  // else Lumo's), before any window of the application opens.
  void SetDesktopIdentity();
  // Lumo's own icon for the messages of a package that cannot be read.
  void ShowLumoIcon();
  void ApplyTheme();
  std::optional<int> PrepareDataFolder();
  // Reads LUMO_AUTOMATION; a bad port ends the start with the reason on the terminal.
  std::optional<int> ReadAutomationRequest();
  Status SetEngineEnvironment();
  std::optional<int> CheckRuntime();
  std::optional<int> PasswordGate();
  std::optional<int> SingleInstanceRule();

  port::Platform& platform_;
  std::vector<std::string> arguments_;
  ExeUtils exe_utils_;
  ZipArchive archive_;
  os::MappedFile archive_stream_;
  AppSettings settings_;
  LoaderGlobals globals_;
  std::unique_ptr<port::InstanceLock> instance_lock_;
  std::unique_ptr<port::InstanceListener> listener_;
  std::function<void(const std::vector<std::string>&)> on_later_start_;
};

}  // namespace lumo
