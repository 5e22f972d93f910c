// BridgeModule: the host half of the bridge. It receives the page's web messages
// (`EdgeBrowserWebMessageReceived`), reads each request, dispatches it by function ID to one
// handler and posts the handler's reply to the page; it also runs the scripts by which the host
// calls the page's `lumo.events` handlers (close query, menu, tray and notification clicks).
//
// Rules the dispatcher keeps for every message:
// - Only documents of the application's own origin (file:/// or lumo:///) are served; a message
//   from any other document is dropped without a reply.
// - Every request with a readable uuid gets exactly one reply: handlers return their reply
//   instead of posting it, and an unknown ID, a malformed request, a refused runtime-only call
//   or an exception escaping a handler is answered as a failure with a readable text. The one
//   request left unanswered is lumo.app.close, which closes the window instead.
// - No exception leaves the dispatcher: it is called from the engine's event handler.
// - Handlers run in a task posted to the UI loop, never inside the engine's event, in the order
//   the messages arrived. Reading, copying and moving files, whose time grows with a file's
//   size, continue on a worker thread of the module (one job at a time, in order) and answer
//   when done, so the window stays responsive.
//
// Runtime mode: the module is in runtime mode while `ExeZip` is set (the packaged program always
// sets it). Outside it, the runtime-only functions show a message box and answer a failure.
//
// Ownership: the main window creates and owns the module. The module borrows the platform, the
// archive, the settings, the main window and the page form, never frees them, and must be told
// (set to null) before any of them dies. Handlers may run nested message loops (modal dialogs),
// so the dispatcher is re-entrant; the module may even be destroyed inside a handler (the close
// request frees it), after which the dispatcher touches nothing of it. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "bridge/bridge_functions.h"
#include "bridge/bridge_host.h"
#include "bridge/bridge_protocol.h"
#include "bridge/menu_items.h"
#include "browser/browser_events.h"
#include "port/engine.h"
#include "port/port.h"
#include "settings/app_settings.h"
#include "util/status.h"
#include "util/worker_pool.h"

namespace lumo {

// One request as a handler sees it; valid while the handler runs.
struct BridgeRequest {
  const BridgeFunction& function;
  const std::string& uuid;
  const nlohmann::json& data;  // the arguments object ({} for functions without arguments)
};

class BridgeModule {
 public:
  // A handler answers one request. A member function
  // `BridgeReply BridgeModule::CallX(const BridgeRequest&)` or a free function
  // `BridgeReply CallX(BridgeModule&, const BridgeRequest&)` both fit.
  using Handler = std::function<BridgeReply(BridgeModule& module, const BridgeRequest& request)>;

  // The text lumo.hello answers.
  static constexpr std::string_view kBridgeVersion = "2023.16";

  explicit BridgeModule(port::Platform& platform);
  ~BridgeModule();
  BridgeModule(const BridgeModule&) = delete;
  BridgeModule& operator=(const BridgeModule&) = delete;

  // ---- Properties (borrowed references; null unsets) -----------------------------------------

  port::Platform& platform() const { return platform_; }
  // The application archive; set means runtime mode.
  ZipArchive* ExeZip() const { return exe_zip_; }
  void SetExeZip(ZipArchive* exe_zip) { exe_zip_ = exe_zip; }
  bool IsRuntime() const { return exe_zip_ != nullptr; }
  BridgeMainForm* MainForm() const { return main_form_; }
  void SetMainForm(BridgeMainForm* main_form) { main_form_ = main_form; }
  // Whether the module keeps the main window in full screen.
  bool InFullscreen() const { return in_fullscreen_; }
  void SetInFullscreen(bool in_fullscreen) { in_fullscreen_ = in_fullscreen; }
  const AppSettings* ProjectINI() const { return project_ini_; }
  void SetProjectINI(const AppSettings* project_ini) { project_ini_ = project_ini; }
  BridgeBrowserForm* BrowserForm() const { return browser_form_; }
  void SetBrowserForm(BridgeBrowserForm* browser_form) { browser_form_ = browser_form; }
  // Dev mode (lumo-pack dev): the archive folder's files come from `app_folder` (the archive
  // stays empty), pages of `url_origin` (a dev server's, may be empty) may use the bridge too,
  // and the dev reports of the page are printed on the standard error instead of dispatched.
  void SetDevMode(std::string app_folder, std::string url_origin) {
    dev_app_folder_ = std::move(app_folder);
    dev_origin_ = std::move(url_origin);
  }
  // The file in the dev project's folder that stands for the archive entry `entry_name` (under
  // DirName), or "" outside dev mode and for names outside that folder.
  std::string DevFolderPath(const std::string& entry_name) const;
  // Raised by lumo.app.close; the main window allows the close and closes (which may destroy
  // this module before the call returns).
  void SetOnAppCloseRequest(std::function<void()> handler) {
    on_app_close_request_ = std::move(handler);
  }

  // ---- Dispatcher ----------------------------------------------------------------------------

  // The browser control's web-message handler. Never throws.
  void EdgeBrowserWebMessageReceived(
      const std::shared_ptr<WebMessageReceivedEventArgs>& args) noexcept;

  // Replaces the handler of function `id` (one line per function in RegisterHandlers). Fails
  // for an ID that is not in the function table.
  Status SetHandler(int32_t id, Handler handler);

  // For a handler that answers later (it returns BridgeReply::Deferred()): the returned function
  // posts its reply to the request's page on the user-interface thread. Call it exactly once,
  // from any thread; the reply is dropped if the module has died meanwhile.
  using ReplyLater = std::function<void(BridgeReply reply)>;
  ReplyLater DeferReply(const BridgeRequest& request);

  // ---- Host-to-page events -------------------------------------------------------------------
  // Each runs one script in the page without waiting for it; nothing runs while the browser has
  // no web view. Never throw.

  // Asks the page whether the window may close; the page answers through lumo.app.close.
  void CloseQuery() noexcept;
  void MainMenuItemClick(int item_id) noexcept;
  void TrayMenuItemClick(int item_id) noexcept;
  void TrayIconClick() noexcept;
  void NotificationCenterReceiveLocalNotification(const std::string& name) noexcept;
  // A later start of this single-instance application handed over its arguments.
  void SecondInstance(const std::vector<std::string>& arguments) noexcept;

  // ---- Handlers ------------------------------------------------------------------------------

  BridgeReply CallHello(const BridgeRequest& request);
  BridgeReply CallIsRuntime(const BridgeRequest& request);
  BridgeReply CallAppClose(const BridgeRequest& request);
  BridgeReply CallAppInFullscreen(const BridgeRequest& request);

  // Application and window (handlers_window.cpp).
  BridgeReply CallAppEnterFullscreen(const BridgeRequest& request);
  BridgeReply CallAppExitFullscreen(const BridgeRequest& request);
  BridgeReply CallAppGetArgs(const BridgeRequest& request);
  BridgeReply CallAppGetVersion(const BridgeRequest& request);
  BridgeReply CallWindowGetStyle(const BridgeRequest& request);
  BridgeReply CallWindowSetStyle(const BridgeRequest& request);
  BridgeReply CallWindowGetState(const BridgeRequest& request);
  BridgeReply CallWindowSetState(const BridgeRequest& request);
  BridgeReply CallWindowGetTitle(const BridgeRequest& request);
  BridgeReply CallWindowSetTitle(const BridgeRequest& request);
  BridgeReply CallWindowGetZoom(const BridgeRequest& request);
  BridgeReply CallWindowSetZoom(const BridgeRequest& request);
  BridgeReply CallWindowGetSize(const BridgeRequest& request);
  BridgeReply CallWindowSetSize(const BridgeRequest& request);
  BridgeReply CallWindowGetBorder(const BridgeRequest& request);
  BridgeReply CallWindowSetBorder(const BridgeRequest& request);

  // Dialogs, files and folders (handlers_files.cpp).
  BridgeReply CallDialogsOpenFile(const BridgeRequest& request);
  BridgeReply CallDialogsSaveFile(const BridgeRequest& request);
  BridgeReply CallDialogsSelFolder(const BridgeRequest& request);
  BridgeReply CallFilesFileExists(const BridgeRequest& request);
  BridgeReply CallFilesDeleteFile(const BridgeRequest& request);
  BridgeReply CallFilesWriteTextFile(const BridgeRequest& request);
  BridgeReply CallFilesExtractFile(const BridgeRequest& request);
  BridgeReply CallFilesReadTextFile(const BridgeRequest& request);
  BridgeReply CallFilesReadBinaryFile(const BridgeRequest& request);
  BridgeReply CallFilesWriteBinaryFile(const BridgeRequest& request);
  BridgeReply CallFilesCopyFile(const BridgeRequest& request);
  BridgeReply CallFilesMoveFile(const BridgeRequest& request);
  BridgeReply CallFilesGetInfo(const BridgeRequest& request);
  BridgeReply CallFoldersDirExists(const BridgeRequest& request);
  BridgeReply CallFoldersDeleteDir(const BridgeRequest& request);
  BridgeReply CallFoldersGetTempDir(const BridgeRequest& request);
  BridgeReply CallFoldersGetUserDocumentsDir(const BridgeRequest& request);
  BridgeReply CallFoldersGetUserDesktopDir(const BridgeRequest& request);
  BridgeReply CallFoldersGetAppExecutableDir(const BridgeRequest& request);
  BridgeReply CallFoldersGetAppDataDir(const BridgeRequest& request);
  BridgeReply CallFoldersList(const BridgeRequest& request);
  BridgeReply CallFoldersCreate(const BridgeRequest& request);
  // A page path as a path of this system: used unchanged when absolute, else under the
  // executable's folder.
  std::string ResolveAppPath(const std::string& path) const;
  // The most a file read answers: its bytes, and their text, must fit in the process's memory
  // beside the engine's copies. Less in a 32-bit process (the Windows runtime).
  static constexpr uint64_t kMaxReadFileBytes =
      sizeof(void*) >= 8 ? uint64_t{256} << 20 : uint64_t{64} << 20;

  // Clipboard (handlers_clipboard.cpp).
  BridgeReply CallClipboardReadText(const BridgeRequest& request);
  BridgeReply CallClipboardWriteText(const BridgeRequest& request);

  // Shell and system (handlers_shell.cpp).
  BridgeReply CallSystemLogoff(const BridgeRequest& request);
  BridgeReply CallSystemReboot(const BridgeRequest& request);
  BridgeReply CallSystemShutdown(const BridgeRequest& request);
  BridgeReply CallShellExecute(const BridgeRequest& request);
  BridgeReply CallShellExplore(const BridgeRequest& request);
  BridgeReply CallShellCommand(const BridgeRequest& request);
  BridgeReply CallShellWindows(const BridgeRequest& request);

  // Main menu, tray menu and notifications (handlers_menus.cpp).
  BridgeReply CallSystemNotification(const BridgeRequest& request);
  BridgeReply CallMainMenuSetItems(const BridgeRequest& request);
  BridgeReply CallMainMenuUpdateItem(const BridgeRequest& request);
  BridgeReply CallTrayMenuShowIcon(const BridgeRequest& request);
  BridgeReply CallTrayMenuHideIcon(const BridgeRequest& request);
  BridgeReply CallTrayMenuSetItems(const BridgeRequest& request);
  BridgeReply CallTrayMenuUpdateItem(const BridgeRequest& request);
  // The menus as the page built them (what the platform was last given).
  const BridgeMenu& MainMenu() const { return main_menu_; }
  const BridgeMenu& TrayMenu() const { return tray_menu_; }

  // Themes and Base64 (handlers_themes.cpp).
  BridgeReply CallThemesGetTheme(const BridgeRequest& request);
  BridgeReply CallThemesGetThemes(const BridgeRequest& request);
  BridgeReply CallThemesSetTheme(const BridgeRequest& request);
  BridgeReply CallBase64DecodeToFile(const BridgeRequest& request);

  // Registry (handlers_registry.cpp).
  BridgeReply CallRegistryWriteValue(const BridgeRequest& request);
  BridgeReply CallRegistryReadValue(const BridgeRequest& request);
  BridgeReply CallRegistryValueExist(const BridgeRequest& request);
  BridgeReply CallRegistryDeleteValue(const BridgeRequest& request);
  BridgeReply CallRegistryKeyExist(const BridgeRequest& request);
  BridgeReply CallRegistryDeleteKey(const BridgeRequest& request);

 private:
  struct Entry {
    const BridgeFunction* function;
    Handler handler;
  };

  void RegisterHandlers();
  // Runs `job` on the module's file worker, one job at a time in the order given, and answers
  // the request with what it returns (a failure if it throws). For the file functions whose
  // time grows with the file's size; the job must not touch the module.
  BridgeReply RunFileJob(const BridgeRequest& request, std::function<BridgeReply()> job);
  void Dispatch(const std::shared_ptr<WebMessageReceivedEventArgs>& args);
  // Runs the function's handler (or the runtime-mode refusal) and answers its reply, unless the
  // module died meanwhile.
  void Answer(const Entry& entry, const std::string& uuid, const nlohmann::json& data);
  // Posts a handler's reply (none for kNone and kDeferred), refusing a result that is not JSON.
  void PostHandlerReply(const BridgeFunction& function, const std::string& uuid, BridgeReply reply);
  void PostReply(const std::string& uuid, const std::string& result, bool success);
  void ExecutePageScript(std::string_view script) noexcept;
  std::shared_ptr<port::WebView> CurrentWebView() const;

  // Menus, tray and notifications (handlers_menus.cpp).
  // The delegates the platform reports menu, tray and notification events to; they forward to
  // this module while it lives and outlast it (a menu or notification still on screen may
  // report after the module died).
  class PageEventForwarders;
  static std::shared_ptr<PageEventForwarders> MakePageEventForwarders(BridgeModule& module);
  // The default tooltip of the tray icon: the application's title when the module is created
  // (the executable's name without extension).
  static std::string ApplicationTitle(const port::Platform& platform);
  // The bytes of a menu image: an archive entry of that name, else a file of that name in the
  // executable's folder, else the file the name is a path of; empty when none exists.
  std::string LoadMenuImageBytes(const std::string& name) const;
  BridgeReply SetMenuItems(BridgeMenu& menu, const BridgeRequest& request);
  BridgeReply UpdateMenuItem(BridgeMenu& menu, const BridgeRequest& request);
  // Gives the platform the current state of `menu` (the main menu once attached to the window).
  Status ShowMenu(const BridgeMenu& menu);
  // Takes the tray icon and the menus' delegates back from the platform; called when the
  // module dies.
  void ReleaseMenus() noexcept;

  port::Platform& platform_;
  ZipArchive* exe_zip_ = nullptr;
  std::string dev_app_folder_;  // with a trailing delimiter; empty outside dev mode
  std::string dev_origin_;
  BridgeMainForm* main_form_ = nullptr;
  bool in_fullscreen_ = false;
  const AppSettings* project_ini_ = nullptr;
  BridgeBrowserForm* browser_form_ = nullptr;
  std::function<void()> on_app_close_request_;
  // The file dialogs: which one is open (a second request of the same kind is refused while it
  // is), and the folder the folder dialog starts in next time.
  bool open_dialog_open_ = false;
  bool save_dialog_open_ = false;
  bool folder_dialog_open_ = false;
  std::string last_chosen_folder_;
  std::unordered_map<int32_t, Entry> handlers_;
  // Menus, tray and notifications: the two menus, whether the main menu is attached to the main
  // window (from the first setItems on), whether the module shows the tray icon, and its tooltip.
  BridgeMenu main_menu_{"MainMenuImg"};
  BridgeMenu tray_menu_{"TrayMenuImg"};
  bool main_menu_attached_ = false;
  bool tray_icon_shown_ = false;
  std::string tray_tooltip_ = ApplicationTitle(platform_);
  std::shared_ptr<PageEventForwarders> forwarders_ = MakePageEventForwarders(*this);
  // Shared with the replies being prepared on other threads (DeferReply): the platform to post
  // them through, null once the module is gone.
  struct ReplyGate {
    std::mutex mutex;
    port::Platform* platform = nullptr;
  };
  std::shared_ptr<ReplyGate> reply_gate_;
  // The thread of RunFileJob, started at its first job; joined when the module dies, after the
  // gate has closed, so that the job running then answers nobody.
  std::unique_ptr<WorkerPool> file_worker_;
  // Expires when the module dies; lets the dispatcher notice that a handler destroyed it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace lumo
