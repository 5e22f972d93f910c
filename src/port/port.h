// The seam between Lumo's portable code and the platform.
//
// Everything the runtime asks of the operating system goes through one
// Platform object: message and file dialogs, the start-up windows, known
// folders, the locale, the process environment, the executable's version
// information, the single-instance lock, processes and the shell, the per-user
// registry, the clipboard, the main window, menus, the tray icon,
// notifications and visual styles. The web view engine has its own
// seam (port/engine.h), created through the Platform as well.
//
// Ports move bytes and events only. They hold no bridge, routing or settings
// logic: they report upward through the delegate interfaces below (a window
// wants to close, a menu item was clicked) and the portable code decides.
// Every port implements every entry; an entry a port cannot provide answers a
// Status of kNotSupported that names the port, never a silent no-op.
//
// Ports: gtk (Linux), win32 (Windows), null (no desktop, chosen on request). The tests run
// the portable code over in-memory fakes of this seam (tests/fakes).
// All entries are called on the user-interface thread only, except the two that say otherwise
// (RunCommandOutput and PostTask).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/icon_picture.h"
#include "styles/color.h"
#include "styles/style_palette.h"
#include "util/status.h"

namespace lumo::port {

// ---- Message dialogs -----------------------------------------------------------------------

enum class DialogType { kWarning, kError, kInformation, kConfirmation, kCustom };

// The buttons a message dialog can carry, in the order dialogs lay them out.
enum class DialogButton { kYes, kNo, kOk, kCancel, kAbort, kRetry, kIgnore, kAll, kNoToAll,
                          kYesToAll, kHelp, kClose };

// Results of modal dialogs; the numbers are the ones callers compare with.
enum ModalResult : int {
  kMrNone = 0, kMrOk = 1, kMrCancel = 2, kMrAbort = 3, kMrRetry = 4, kMrIgnore = 5,
  kMrYes = 6, kMrNo = 7, kMrClose = 8, kMrHelp = 9, kMrTryAgain = 10, kMrContinue = 11,
  kMrAll = 12, kMrNoToAll = 13, kMrYesToAll = 14,
};

struct MessageDialogButton {
  DialogButton kind;
  std::string caption;  // final text shown on the button
  ModalResult result;   // what pressing it returns
};

// A dialog fully decided by portable code: the port only shows it.
struct MessageDialogSpec {
  std::string caption;
  std::string text;
  DialogType type = DialogType::kInformation;
  std::vector<MessageDialogButton> buttons;  // in layout order
  size_t default_button = 0;                 // index into buttons
  ModalResult escape_result = kMrCancel;     // Escape or the close box
};

// ---- File dialogs --------------------------------------------------------------------------

struct FileFilter {
  std::string name;     // "Images (*.png;*.jpg)"
  std::string pattern;  // "*.png;*.jpg"
};

struct FileDialogSpec {
  enum class Kind { kOpen, kSave, kFolder };
  Kind kind = Kind::kOpen;
  std::string title;
  std::vector<FileFilter> filters;
  size_t filter_index = 0;
  std::string initial_folder;
  std::string file_name;          // proposed name (save)
  std::string default_extension;  // added to a typed name without one (save)
  bool overwrite_prompt = false;  // save: ask before replacing an existing file
  bool multiple = false;          // open: the user may choose several files at once
};

// ---- Start-up windows ----------------------------------------------------------------------

struct PasswordPromptSpec {
  std::string caption;
  // Asked at every key release with the text typed so far; true closes the
  // prompt with OK. Closing it any other way answers kMrCancel.
  std::function<bool(const std::string& text)> accepts;
};

struct InstallerWindowSpec {
  Color background_color;
  int indicator_color = 1;        // 0 black, 1 white
  int indicator_type = 0;         // 0 momentum dots, 1 rotating sector, 2 sector ring
};

// A window shown while something runs; it refuses to close until destroyed.
class InstallerWindow {
 public:
  virtual ~InstallerWindow() = default;
};

// ---- Folders, locale, environment, instances -----------------------------------------------

enum class KnownFolder {
  kLocalAppData,    // per-user application data, not roaming
  kRoamingAppData,  // per-user application data that follows the user
  kDocuments,
  kDesktop,
  kTemp,
  kExecutable,      // the folder of the running executable
};

// Held while the process runs; released when destroyed or when the process dies.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// The first instance's end of the channel by which later starts reach it; closed when destroyed.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

// ---- Processes and shell -------------------------------------------------------------------

struct ProcessSpec {
  std::string program;
  std::vector<std::string> arguments;
  std::string working_folder;
  bool elevated = false;  // ask the user for administrator rights (Windows "runas")
  bool wait = false;      // wait for the end, keeping the user interface responsive
  bool hidden = false;
};

struct ProcessResult {
  bool started = false;
  int exit_code = 0;  // when waited for
};

// A command line for the system's command interpreter (cmd.exe /C, /bin/sh -c).
struct CommandSpec {
  std::string command;
  std::string working_folder;  // empty: the caller's current folder
  bool show_window = false;    // a console window for the command, where the system has one
};

enum class SessionAction { kLogOff, kReboot, kPowerOff };

// ---- Per-user registry ---------------------------------------------------------------------

// The current user's registry: string values under keys named by backslash-separated paths
// below the user's root ("Software\\Vendor\\App"; a leading backslash changes nothing). Key
// and value names compare without regard to case and keep the case they were created with.
// A key path with an empty component (other than the leading backslash) names no key.
// Every entry reports an operating-system refusal as a failed Status with its reason.
class UserRegistry {
 public:
  virtual ~UserRegistry() = default;
  // Creates the missing keys of `key`, then writes the string value; kNotFound or kIOError
  // when the key cannot be opened or created.
  virtual Status WriteValue(const std::string& key, const std::string& name,
                            const std::string& value) = 0;
  // A missing value, and a value with empty data, read as "" with ok; a key that cannot be
  // opened answers kNotFound; a value that is not a string answers kInvalidArgument.
  virtual Status ReadValue(const std::string& key, const std::string& name,
                           std::string* value) = 0;
  // kNotFound when the key cannot be opened.
  virtual Status ValueExists(const std::string& key, const std::string& name, bool* exists) = 0;
  // kNotFound when the key cannot be opened or holds no such value.
  virtual Status DeleteValue(const std::string& key, const std::string& name) = 0;
  virtual Status KeyExists(const std::string& key, bool* exists) = 0;
  // Deletes the key with all its subkeys and values; kNotFound when it does not exist.
  virtual Status DeleteKey(const std::string& key) = 0;
};

// ---- Main window ---------------------------------------------------------------------------

enum class KeyEventKind : int32_t;  // port/engine.h

enum class BorderStyle { kNone = 0, kSingle = 1, kSizeable = 2, kDialog = 3, kToolWindow = 4,
                         kSizeToolWindow = 5 };
enum class WindowState { kNormal, kMinimized, kMaximized, kFullScreen };

// Outer sizes and place, the frame included, as the window system measures a window.
struct WindowGeometry {
  int left = 50, top = 50, width = 800, height = 600;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;  // 0: no constraint
  bool centered = true;  // false: the system chooses the position
};

// What a window reports upward.
class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  // The user or the system asks the window to close; answer whether it may.
  virtual bool OnCloseQuery() = 0;
  virtual void OnClosed() = 0;
  // Only state changes the user makes are reported, not those asked through NativeWindow.
  virtual void OnStateChanged(WindowState /*state*/) {}
  // Every change of the client size is reported, whoever made it: the web view follows it.
  virtual void OnResized(int /*width*/, int /*height*/) {}
  // The window became the active one (it has the keyboard focus): the page takes the focus.
  virtual void OnActivated() {}
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  virtual void SetGeometry(const WindowGeometry& geometry) = 0;
  // The outer size, frame included; the client area is what OnResized reports.
  virtual void SetSize(int width, int height) = 0;
  virtual void GetSize(int* width, int* height) const = 0;
  virtual void SetBorderStyle(BorderStyle style) = 0;
  virtual void SetState(WindowState state) = 0;
  virtual WindowState State() const = 0;
  virtual void SetStayOnTop(bool on_top) = 0;
  // The outer top-left corner on the screen, in pixels.
  virtual void GetPosition(int* left, int* top) const = 0;
  virtual void Show() = 0;
  // Shows the window and brings it to the front.
  virtual void Present() = 0;
  virtual void Hide() = 0;
  // Closes as the user would: the delegate's OnCloseQuery decides. A window
  // already closed ignores it.
  virtual void RequestClose() = 0;
  // A thin busy indicator along the bottom edge, shown while the page loads.
  virtual void ShowProgressBar(bool visible) = 0;
  // The platform handle a web view engine attaches to (GtkWidget*, HWND, a fake id).
  virtual void* NativeHandle() = 0;
  // A key pressed while the web view has the focus, offered to the window before the page gets
  // it, in the terms of a Windows key message (its virtual key and lParam). True when it is one
  // of the window's shortcuts, which has then run: the key must not reach the page. A toolkit
  // that gives its windows' shortcuts the keys before the focused widget answers false.
  virtual bool RunShortcut(KeyEventKind /*kind*/, uint32_t /*virtual_key*/,
                           int32_t /*key_data*/) {
    return false;
  }
};

// ---- Menus, tray, notifications ------------------------------------------------------------

struct MenuItemSpec {
  int id = 0;                 // reported back on click
  std::string caption;        // "&File"; "-" is a separator
  bool enabled = true;
  bool checked = false;
  std::string image_path;     // a PNG on disk, or empty
  // An encoded image held in memory (PNG, JPEG, GIF, BMP, ICO, TIFF); used instead of
  // image_path when set. Ports draw it at their menus' image size.
  std::string image_bytes;
  // A submenu parent even when `children` is empty: it opens its (maybe empty) submenu and
  // reports no clicks of its own.
  bool submenu = false;
  std::vector<MenuItemSpec> children;
};

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  virtual void OnMenuItemClicked(int id) = 0;
};

class TrayDelegate : public MenuDelegate {
 public:
  virtual void OnTrayIconClicked() = 0;
};

class NotificationDelegate {
 public:
  virtual ~NotificationDelegate() = default;
  virtual void OnNotificationClicked(const std::string& name) = 0;
};

struct NotificationSpec {
  std::string name;   // identifies the notification in the click report
  std::string title;
  std::string body;
};

// A folder tree being watched (Platform::WatchFolder); watching ends when it is destroyed.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// ---- The application on the desktop -------------------------------------------------------

// How the desktop knows the application: the class its windows carry, by which docks and window
// switchers group them and match them to a launcher, and the icon they show. An empty field
// leaves what the port has: at first the program's file name as the class and no icon of its own.
struct AppIdentity {
  std::string window_class;       // X11 WM_CLASS (name and class alike) and the Wayland app id
  std::string name;               // the application's name, where the desktop shows one
  std::vector<IconPicture> icon;  // the icon of every window, and the tray icon's default
};

// ---- The platform --------------------------------------------------------------------------

class WebViewEngineFactory;  // port/engine.h

class Platform {
 public:
  virtual ~Platform() = default;

  // The port's name, for messages ("gtk", "win32", "null").
  virtual std::string Name() const = 0;

  // Process and environment.
  virtual std::vector<std::string> CommandLineArguments() const = 0;  // without the program
  virtual std::string ExecutablePath() const = 0;
  virtual std::optional<std::string> GetEnv(const std::string& name) const = 0;
  // Set and unset refuse a name that is empty or holds '=' or a NUL character with
  // kInvalidArgument, as the operating systems refuse it, before the port is asked. Unsetting
  // a variable that is not there is no failure.
  Status SetEnv(const std::string& name, const std::string& value);
  Status UnsetEnv(const std::string& name);
  // ISO 639-1 language of the user's locale ("es"), or "" when unknown.
  virtual std::string UserLanguageCode() const = 0;
  // The folder, ending with the path delimiter; empty with a failure when unknown.
  virtual Status KnownFolderPath(KnownFolder folder, std::string* path) const = 0;
  // The ProductVersion text of the running executable's version information ("1.2.0.0").
  // A system whose executables carry no version information answers kNotSupported; an
  // executable without the value answers kNotFound. Empty on failure.
  virtual Status ExecutableProductVersion(std::string* version) const = 0;
  // Takes the lock named `name` for this process. *already_held tells whether
  // anyone else (another process, or another lock of this one) held it; the
  // returned lock is kept either way (null on failure).
  virtual std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name,
                                                            bool* already_held) = 0;
  // The channel of a single-instance application, named like its lock: the instance that holds
  // the lock listens, and a later start sends it one message (bytes that the portable code
  // encodes) before it ends. `on_message` runs on the user-interface thread, once a message.
  // Null (with the reason on standard error) when the channel cannot be opened.
  virtual std::unique_ptr<InstanceListener> ListenForLaterStarts(
      const std::string& name, std::function<void(std::string message)> on_message) = 0;
  // Sends `message` to the instance listening under `name`; fails when none listens. Lets that
  // instance take the foreground, which the system grants only to the program the user started.
  virtual Status SendToFirstInstance(const std::string& name, const std::string& message) = 0;

  // Dialogs.
  virtual ModalResult ShowMessageDialog(const MessageDialogSpec& request) = 0;
  // Answers the chosen path(s), in the order the dialog gives them; an empty list when
  // cancelled. Only an open dialog asked for `multiple` answers more than one.
  virtual Status ShowFileDialog(const FileDialogSpec& request, std::vector<std::string>* paths) = 0;
  virtual ModalResult ShowPasswordPrompt(const PasswordPromptSpec& request) = 0;
  virtual std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec& request) = 0;

  // Processes and shell.
  // A program that cannot be started answers a failed Status; an empty program name is refused
  // with kInvalidArgument before the port is asked. *result is reset first.
  Status StartProcess(const ProcessSpec& request, ProcessResult* result);
  // Runs `request.command` through the system's command interpreter, with standard output and
  // standard error in one pipe, and collects everything written until the pipe closes, then
  // waits for the end. A command that cannot be started (a working folder that does not exist)
  // answers a failure and empty output. Unlike every other entry, any thread may call this one:
  // the bridge runs commands off the user-interface thread.
  virtual Status RunCommandOutput(const CommandSpec& request, std::string* output) = 0;
  // Opens a document, folder or URL with the desktop's default handler.
  virtual Status ShellOpen(const std::string& target) = 0;
  // Opens `target` as the shell would: a program is started with `arguments` (one command-line
  // text), a document, folder or URL goes to its default handler. Fails with the system's
  // reason when the target does not exist or nothing can open it.
  virtual Status ShellExecute(const std::string& target, const std::string& arguments) = 0;
  // Shows a file selected in the file manager.
  virtual Status ShowInFileManager(const std::string& path) = 0;
  virtual Status TopLevelWindowCaptions(std::vector<std::string>* captions) = 0;
  virtual Status EndSession(SessionAction action) = 0;

  // The current user's registry.
  virtual UserRegistry& Registry() = 0;

  // The clipboard's text, as UTF-8. A clipboard that holds no text answers "" and ok; one that
  // another program keeps busy, or a system without one, answers a failure with the reason.
  virtual Status ReadClipboardText(std::string* text) = 0;
  // Puts `text` on the clipboard as text, replacing whatever it held.
  virtual Status WriteClipboardText(const std::string& text) = 0;

  // Windows, menus, tray, notifications, styles.
  virtual std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate) = 0;
  virtual Status SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                             MenuDelegate* delegate) = 0;
  virtual Status ShowTrayIcon(const std::string& tooltip, const std::string& icon_path,
                              TrayDelegate* delegate) = 0;
  virtual Status HideTrayIcon() = 0;
  virtual bool TrayIconVisible() const = 0;
  virtual Status SetTrayMenu(const std::vector<MenuItemSpec>& items) = 0;
  // A notification service that is not running answers kIOError.
  virtual Status ShowNotification(const NotificationSpec& request,
                                  NotificationDelegate* delegate) = 0;
  virtual Status ApplyStyle(const StylePalette* palette) = 0;  // null: the system look
  // Gives the windows opened from now on the identity's class, and every window, open or to
  // come, its icon, which a tray icon shown without a picture of its own shows too. A port whose
  // windows take their identity from the executable file (win32) keeps that and answers ok.
  // Fails, changing nothing, when no picture of the icon can be read.
  virtual Status SetAppIdentity(const AppIdentity& identity) = 0;

  // The web view engine of this port.
  virtual WebViewEngineFactory* Engine() = 0;

  // The user-interface loop.
  virtual void RunMessageLoop() = 0;
  virtual void QuitMessageLoop() = 0;
  // Runs pending user-interface events without blocking (for waits that must
  // keep the interface alive).
  virtual void ProcessPendingEvents() = 0;
  // Runs `task` later on the user-interface loop, after the tasks posted before it. Any thread
  // may post (a worker hands its result back this way).
  virtual void PostTask(std::function<void()> task) = 0;

  // Dev mode. Watches `folder` and every folder below it: `on_change` runs on the
  // user-interface loop once files there were created, changed, removed or renamed and the
  // burst of changes has been quiet for about a tenth of a second (an editor's save is one
  // call, not several). NotSupported where the port cannot watch.
  virtual Status WatchFolder(const std::string& folder, std::function<void()> on_change,
                             std::unique_ptr<FolderWatch>* watch) = 0;
  // Runs `handler` on the user-interface loop when the user interrupts the program from its
  // terminal (Ctrl+C: SIGINT or SIGTERM on POSIX, the console's control events on Windows)
  // instead of the process ending at once, so that it can close cleanly. Null: the default.
  virtual void SetOnInterrupt(std::function<void()> handler) = 0;

 protected:
  // The port's side of the entries of the same name above, asked only with arguments that
  // passed their checks there.
  virtual Status SetEnvImpl(const std::string& name, const std::string& value) = 0;
  virtual Status UnsetEnvImpl(const std::string& name) = 0;
  virtual Status StartProcessImpl(const ProcessSpec& request, ProcessResult* result) = 0;

  // The rule SetEnv and UnsetEnv apply to names, for a port that checks them elsewhere too.
  Status CheckEnvironmentName(const std::string& name) const {
    if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos) {
      return Status::InvalidArgument(Name() + ": \"" + name +
                                     "\" is not an environment variable name");
    }
    return Status::Ok();
  }
};

inline Status Platform::SetEnv(const std::string& name, const std::string& value) {
  LUMO_RETURN_IF_ERROR(CheckEnvironmentName(name));
  return SetEnvImpl(name, value);
}

inline Status Platform::UnsetEnv(const std::string& name) {
  LUMO_RETURN_IF_ERROR(CheckEnvironmentName(name));
  return UnsetEnvImpl(name);
}

inline Status Platform::StartProcess(const ProcessSpec& request, ProcessResult* result) {
  *result = ProcessResult{};
  if (request.program.empty()) return Status::InvalidArgument(Name() + ": no program to start");
  return StartProcessImpl(request, result);
}

enum class PortKind { kDefault, kNull, kGtk, kWin32 };

// The platform of this build: kDefault is gtk on Linux and win32 on Windows;
// the null port is built everywhere and chosen only on request. Answers
// nullptr for a port this build does not have.
std::unique_ptr<Platform> CreatePlatform(PortKind kind, int argc, char** argv);

// The message of an entry a port does not provide, e.g. "gtk: tray icons are not supported".
inline Status NotSupported(const std::string& port, const std::string& what) {
  return Status::NotSupported(port + ": " + what + " is not supported");
}

}  // namespace lumo::port
