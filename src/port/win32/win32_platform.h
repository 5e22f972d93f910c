// The win32 port: Lumo's platform on Windows.
//
// Win32Platform answers the process, environment, folder, version, locale, instance, process,
// shell, session and registry entries itself, runs the user-interface loop, and hands windows, menus,
// the tray icon, notifications, styles, dialogs, start-up windows and the web view engine to
// the pieces declared in win32_ui.h. The arguments come from the wide command line, so they
// reach the portable code as UTF-8 whatever the ANSI code page.
//
// Create it on the thread that will run the message loop, the user-interface thread: the
// constructor joins that thread to a single-threaded COM apartment, loads the common controls
// and creates the hidden message-only window through which PostTask hands tasks to the loop.
// Every entry runs on that thread, except RunCommandOutput and PostTask, which any thread may
// call while the platform lives. Tasks still queued when the platform is destroyed are
// destroyed unrun.
#pragma once

#include <windows.h>
// shellapi.h names ShellExecuteW "ShellExecute", which would rename the Platform entry of that
// name in whatever file includes it after port.h. Included here once (it has an include guard)
// and the name taken back, every file that includes this header sees the entry as declared.
#include <shellapi.h>
#undef ShellExecute

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/win32/win32_registry.h"
#include "port/win32/win32_ui.h"

namespace lumo::port {

class Win32Platform : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::string Name() const override;

  std::vector<std::string> CommandLineArguments() const override;
  std::string ExecutablePath() const override;
  std::optional<std::string> GetEnv(const std::string& name) const override;
  std::string UserLanguageCode() const override;
  Status KnownFolderPath(KnownFolder folder, std::string* path) const override;
  Status ExecutableProductVersion(std::string* version) const override;
  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name,
                                                    bool* already_held) override;
  std::unique_ptr<InstanceListener> ListenForLaterStarts(
      const std::string& name, std::function<void(std::string message)> on_message) override;
  Status SendToFirstInstance(const std::string& name, const std::string& message) override;

  ModalResult ShowMessageDialog(const MessageDialogSpec& request) override;
  Status ShowFileDialog(const FileDialogSpec& request, std::vector<std::string>* paths) override;
  ModalResult ShowPasswordPrompt(const PasswordPromptSpec& request) override;
  std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec& request) override;

  Status RunCommandOutput(const CommandSpec& request, std::string* output) override;
  Status ShellOpen(const std::string& target) override;
  Status ShellExecute(const std::string& target, const std::string& arguments) override;
  Status ShowInFileManager(const std::string& path) override;
  Status TopLevelWindowCaptions(std::vector<std::string>* captions) override;
  Status EndSession(SessionAction action) override;

  UserRegistry& Registry() override;

  Status ReadClipboardText(std::string* text) override;
  Status WriteClipboardText(const std::string& text) override;

  std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate) override;
  Status SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                     MenuDelegate* delegate) override;
  Status ShowTrayIcon(const std::string& tooltip, const std::string& icon_path,
                      TrayDelegate* delegate) override;
  Status HideTrayIcon() override;
  bool TrayIconVisible() const override;
  Status SetTrayMenu(const std::vector<MenuItemSpec>& items) override;
  Status ShowNotification(const NotificationSpec& request,
                          NotificationDelegate* delegate) override;
  Status ApplyStyle(const StylePalette* palette) override;
  // Windows groups a program's windows and finds their icon by the executable file, whose icon
  // the packager has already set: the identity changes nothing here.
  Status SetAppIdentity(const AppIdentity&) override { return Status::Ok(); }

  WebViewEngineFactory* Engine() override;

  void RunMessageLoop() override;
  void QuitMessageLoop() override;
  void ProcessPendingEvents() override;
  void PostTask(std::function<void()> task) override;
  Status WatchFolder(const std::string& folder, std::function<void()> on_change,
                     std::unique_ptr<FolderWatch>* watch) override;
  void SetOnInterrupt(std::function<void()> handler) override;

 protected:
  Status SetEnvImpl(const std::string& name, const std::string& value) override;
  Status UnsetEnvImpl(const std::string& name) override;
  Status StartProcessImpl(const ProcessSpec& request, ProcessResult* result) override;

 private:
  struct TaskQueue;  // the message-only window and the tasks waiting for it

  bool com_initialized_ = false;  // CoUninitialize is owed when destroyed
  std::vector<std::string> arguments_;
  win32::Win32UserRegistry registry_;
  std::unique_ptr<TaskQueue> tasks_;
  std::unique_ptr<win32::TrayIcon> tray_;
  bool engine_made_ = false;
  std::unique_ptr<WebViewEngineFactory> engine_;
  int loop_depth_ = 0;  // RunMessageLoop calls running now
};

// `argc` and `argv` are not used: argv holds the arguments in the ANSI code page, which cannot
// carry every character; the platform reads the wide command line instead.
std::unique_ptr<Platform> CreateWin32Platform(int argc, char** argv);

}  // namespace lumo::port
