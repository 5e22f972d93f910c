// The headless fakes: every Platform entry as an in-memory fake, for the unit
// and integration tests of the portable code (the platform of the test suite).
// They live with the tests and no program links them; the null port
// (port/null/) is the Platform that does nothing outside tests.
//
// Nothing here touches the real desktop, environment or registry. The only
// effects outside the process are the known folders, which are created on
// demand under a folder root the test sets. Each fake follows one pattern:
// - records: public vectors of what portable code asked for, in call order
//   (shown_dialogs, started_processes, ...); tests read and clear them;
// - settings: public plain members tests write (tray_available, ...);
// - scripted answers: Queue*/Set* functions; when nothing is scripted an entry
//   answers the obvious default, documented at each one;
// - user actions: Click*/User* hooks that report through the delegates, as a
//   real port reports a user's action.
//
// Single-instance locks are the exception to per-object state: the names held
// live in a process-wide registry, so two platforms (or two acquisitions) in
// one test process see each other, and a name is released when the last lock
// object holding it is destroyed, as a named mutex is.
//
// The platform owns its engine fake; windows and installer windows belong to
// whoever created them and may outlive the platform. No threads: the message
// loop is a queue of tasks run on the caller's thread. UI thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/headless_engine.h"
#include "fakes/headless_window.h"
#include "port/port.h"
#include "port/registry/user_registry.h"

namespace lumo::port {

class HeadlessPlatform : public Platform {
 public:
  // argv[0] is the program (the default executable path), argv[1..] the arguments.
  explicit HeadlessPlatform(int argc = 0, char** argv = nullptr);
  ~HeadlessPlatform() override;
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

  // ---- Platform ------------------------------------------------------------------------------

  std::string Name() const override { return "headless"; }

  std::vector<std::string> CommandLineArguments() const override { return arguments_; }
  // argv[0] when given, else "/headless/app" ("C:\headless\app.exe" on Windows).
  std::string ExecutablePath() const override { return executable_path_; }
  // An in-memory environment that starts empty; names compare exactly (Platform::SetEnv
  // checks them).
  std::optional<std::string> GetEnv(const std::string& name) const override;
  Status SetEnvImpl(const std::string& name, const std::string& value) override;
  Status UnsetEnvImpl(const std::string& name) override;
  std::string UserLanguageCode() const override { return language_code_; }  // "en" at first
  // See SetFolderRoot.
  Status KnownFolderPath(KnownFolder folder, std::string* path) const override;
  // product_version when set, else kNotSupported (as on a system without version information).
  Status ExecutableProductVersion(std::string* version) const override;
  // *already_held is true when a lock of this process holds the name or the
  // name was given to SimulateOtherInstance. Null when fail_instance_lock is set.
  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name,
                                                    bool* already_held) override;
  // Listeners live in a table of this process: a second platform of the same test reaches the
  // first, whose on_message then runs among its posted tasks. Every message sent is recorded.
  std::unique_ptr<InstanceListener> ListenForLaterStarts(
      const std::string& name, std::function<void(std::string message)> on_message) override;
  Status SendToFirstInstance(const std::string& name, const std::string& message) override;
  std::vector<std::string> sent_to_first_instance;

  // Records the dialog; answers the next queued result, else the result of the
  // default button, else (no such button) the escape result.
  ModalResult ShowMessageDialog(const MessageDialogSpec& request) override;
  // Records the dialog; answers the next queued path list, else an empty list
  // (cancelled). Always ok.
  Status ShowFileDialog(const FileDialogSpec& request, std::vector<std::string>* paths) override;
  // Records the prompt, then types the queued texts (see QueuePasswordText)
  // until its `accepts` approves the field: kMrOk then, kMrCancel when the
  // queue runs out (the user closed the prompt).
  ModalResult ShowPasswordPrompt(const PasswordPromptSpec& request) override;
  // Records the window's look; it counts as open until the returned object dies.
  std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec& request) override;

  // Records the process; answers the next queued result, else started with exit code 0.
  Status StartProcessImpl(const ProcessSpec& request, ProcessResult* result) override;
  // Records the command; answers what SetCommandOutput gave for its command text, else ""
  // and ok. Safe from any thread, as the entry must be (the record is locked).
  Status RunCommandOutput(const CommandSpec& request, std::string* output) override;
  // These four record their argument and answer their *_status setting.
  Status ShellOpen(const std::string& target) override;
  Status ShellExecute(const std::string& target, const std::string& arguments) override;
  Status ShowInFileManager(const std::string& path) override;
  Status EndSession(SessionAction action) override;
  // The titles of this platform's open, visible windows, then other_window_captions.
  Status TopLevelWindowCaptions(std::vector<std::string>* captions) override;

  // An in-memory registry with the registry's semantics (see port/registry/user_registry.h).
  UserRegistry& Registry() override { return registry_; }

  // An in-memory clipboard (clipboard_text); both answer clipboard_status when it is a failure
  // (another program holds the clipboard), leaving the text as it was.
  Status ReadClipboardText(std::string* text) override;
  Status WriteClipboardText(const std::string& text) override;

  // A HeadlessWindow, hidden, listed in windows() while it lives.
  std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate) override;
  // Stores the items on the window; kInvalidArgument unless it is a live HeadlessWindow.
  Status SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                     MenuDelegate* delegate) override;
  // kNotSupported when tray_available is false; showing it again replaces
  // tooltip, icon and delegate. Hiding a hidden icon is ok.
  Status ShowTrayIcon(const std::string& tooltip, const std::string& icon_path,
                      TrayDelegate* delegate) override;
  Status HideTrayIcon() override;
  bool TrayIconVisible() const override { return tray_visible_; }
  // Stored whether or not the icon is shown; used when it is clicked.
  Status SetTrayMenu(const std::vector<MenuItemSpec>& items) override;
  // Records the notification shown; kIOError, recording nothing, when
  // notification_service_available is false.
  Status ShowNotification(const NotificationSpec& request, NotificationDelegate* delegate) override;
  // Records the palette (null: the system look).
  Status ApplyStyle(const StylePalette* palette) override;
  // Records the identity (see app_identity()).
  Status SetAppIdentity(const AppIdentity& identity) override;

  WebViewEngineFactory* Engine() override { return &engine_; }

  // Runs queued tasks in order until QuitMessageLoop is called or the queue
  // is empty. Returning on an empty queue stands in for blocking forever: a
  // test that forgets to quit finishes instead of hanging. A quit asked while
  // no loop runs ends the next loop at once, as a posted quit message does.
  // Loops nest (a task may run a loop); a quit ends the innermost one.
  void RunMessageLoop() override;
  void QuitMessageLoop() override { quit_requested_ = true; }
  // Runs the tasks queued at the moment of the call; tasks they post wait for
  // the next call, so a task that re-posts itself cannot spin forever.
  void ProcessPendingEvents() override;

  // ---- Scripting and inspection --------------------------------------------------------------

  // Process and environment.
  void SetExecutablePath(const std::string& path) { executable_path_ = path; }
  void SetUserLanguageCode(const std::string& code) { language_code_ = code; }
  const std::map<std::string, std::string>& environment() const { return environment_; }

  // Known folders. Each one is root/<name>/ with the names LocalAppData,
  // RoamingAppData, Documents, Desktop and Temp, created when asked for; with
  // no root set they fail with kNotFound. kExecutable is the folder of
  // ExecutablePath(), never created. Every answer ends with the delimiter.
  void SetFolderRoot(const std::string& root) { folder_root_ = root; }
  // Answers `path` (delimiter added if missing, not created) for `folder`.
  void SetKnownFolder(KnownFolder folder, const std::string& path);
  // Makes `folder` fail with kIOError.
  void FailKnownFolder(KnownFolder folder);
  // Undoes SetKnownFolder and FailKnownFolder for `folder`.
  void ResetKnownFolder(KnownFolder folder);

  // Version information: what ExecutableProductVersion answers; none is kNotSupported.
  std::optional<std::string> product_version;

  // Clipboard: its text (none: it holds no text), and the failure both entries answer.
  std::optional<std::string> clipboard_text;
  Status clipboard_status;

  // Single-instance locks.
  // Another process holds `name` from now on, for this platform's acquisitions.
  void SimulateOtherInstance(const std::string& name) { other_instances_.insert(name); }
  // Whether a lock object of this process holds `name`.
  static bool InstanceLockHeld(const std::string& name);
  bool fail_instance_lock = false;

  // Message dialogs.
  void QueueDialogResult(ModalResult result) { dialog_results_.push_back(result); }
  std::vector<MessageDialogSpec> shown_dialogs;

  // File dialogs.
  void QueueFileDialogResult(std::vector<std::string> paths) {
    file_dialog_results_.push_back(std::move(paths));
  }
  std::vector<FileDialogSpec> shown_file_dialogs;

  // Password prompt. Each queued text is typed into an empty field one
  // character at a time; every key release asks the prompt's `accepts` with
  // the field's text. The rest of a text after an accepted prefix is dropped;
  // texts not yet typed stay queued for the next prompt.
  void QueuePasswordText(const std::string& text) { password_texts_.push_back(text); }
  std::vector<PasswordPromptSpec> shown_password_prompts;
  std::vector<std::string> password_key_releases;  // the field's text at each key release

  // Installer window.
  std::vector<InstallerWindowSpec> shown_installer_windows;
  bool installer_window_open() const { return *open_installer_windows_ > 0; }

  // Processes and shell.
  void QueueProcessResult(ProcessResult result, Status status = Status::Ok()) {
    process_results_.push_back({std::move(status), result});
  }
  void SetCommandOutput(const std::string& command, const std::string& output,
                        Status status = Status::Ok()) {
    const std::lock_guard<std::mutex> lock(commands_mutex_);
    command_outputs_[command] = {std::move(status), output};
  }
  std::vector<ProcessSpec> started_processes;
  // Called with every process as it starts, before its result is answered.
  std::function<void(const ProcessSpec&)> on_start_process;
  // Called with every message dialog as it shows, before its answer.
  std::function<void(const MessageDialogSpec&)> on_show_dialog;
  // The commands run so far (copied under the lock).
  std::vector<CommandSpec> commands_run() const;
  std::vector<std::string> shell_opened;
  std::vector<std::pair<std::string, std::string>> shell_executed;  // target, arguments
  Status shell_execute_status;
  std::vector<std::string> shown_in_file_manager;
  std::vector<SessionAction> session_actions;
  std::vector<std::string> other_window_captions;
  Status shell_open_status;
  Status file_manager_status;
  Status end_session_status;

  // Windows. main_window() is the newest window still alive, or null.
  HeadlessWindow* main_window() const;
  const std::vector<HeadlessWindow*>& windows() const { return windows_->windows; }
  // The user clicks item `id` of the main window's menu (see HeadlessWindow::ClickMenuItem).
  bool ClickMenuItem(int id);

  // Tray.
  bool tray_available = true;
  const std::string& tray_tooltip() const { return tray_tooltip_; }
  const std::string& tray_icon_path() const { return tray_icon_path_; }
  const std::vector<MenuItemSpec>& tray_menu() const { return tray_menu_; }
  // The user clicks the shown icon, or a clickable item of its menu; answer
  // whether the delegate was told.
  bool ClickTrayIcon();
  bool ClickTrayMenuItem(int id);

  // Notifications.
  bool notification_service_available = true;
  std::vector<NotificationSpec> shown_notifications;
  // The user clicks the newest notification named `name`; answers whether its
  // delegate was told.
  bool ClickNotification(const std::string& name);

  // Styles: the palette last applied, or none (the system look).
  const std::optional<StylePalette>& applied_style() const { return applied_style_; }

  // Desktop identity: every identity asked for, and the one in force, where the fields a call
  // left empty keep the earlier value. A call whose icon has pictures but none readable fails
  // with kIOError and changes nothing; an SVG picture is readable only while svg_readable is set
  // (as a port whose image loader cannot draw SVG).
  bool svg_readable = true;
  std::vector<AppIdentity> identity_calls;
  const AppIdentity& app_identity() const { return app_identity_; }

  // Engine.
  HeadlessEngineFactory& engine() { return engine_; }

  // Message loop.
  // Any thread may post; the tasks run on the thread that runs the loop.
  void PostTask(std::function<void()> task) override;
  // A watch is recorded; the test reports a change with ReportFolderChange (the handler runs
  // from the task queue, as a port's would).
  Status WatchFolder(const std::string& folder, std::function<void()> on_change,
                     std::unique_ptr<FolderWatch>* watch) override;
  bool ReportFolderChange(const std::string& folder);
  void SetOnInterrupt(std::function<void()> handler) override { on_interrupt_ = std::move(handler); }
  // Stands for Ctrl+C in the terminal: posts the interrupt handler, as a port does.
  bool Interrupt();
  size_t pending_tasks() const;
  bool loop_running() const { return loop_depth_ > 0; }

 private:
  std::function<void()> on_interrupt_;
  // Watched folders and their handlers; an entry lives as long as its FolderWatch.
  std::map<std::string, std::function<void()>> watched_folders_;
  struct ScriptedProcess {
    Status status;
    ProcessResult result;
  };
  struct ScriptedCommand {
    Status status;
    std::string output;
  };
  struct ShownNotification {
    std::string name;
    NotificationDelegate* delegate;
  };

  std::vector<std::string> arguments_;
  std::string executable_path_;
  std::string language_code_ = "en";
  std::map<std::string, std::string> environment_;

  std::string folder_root_;
  std::map<KnownFolder, std::string> folder_overrides_;
  std::set<KnownFolder> failing_folders_;

  std::set<std::string> other_instances_;

  std::deque<ModalResult> dialog_results_;
  std::deque<std::vector<std::string>> file_dialog_results_;
  std::deque<std::string> password_texts_;
  std::shared_ptr<int> open_installer_windows_ = std::make_shared<int>(0);

  std::deque<ScriptedProcess> process_results_;
  std::map<std::string, ScriptedCommand> command_outputs_;
  mutable std::mutex commands_mutex_;  // guards command_outputs_ and commands_run_
  std::vector<CommandSpec> commands_run_;

  MemoryUserRegistry registry_;

  std::shared_ptr<HeadlessWindowList> windows_ = std::make_shared<HeadlessWindowList>();

  bool tray_visible_ = false;
  std::string tray_tooltip_;
  std::string tray_icon_path_;
  TrayDelegate* tray_delegate_ = nullptr;
  std::vector<MenuItemSpec> tray_menu_;

  std::vector<ShownNotification> notification_delegates_;  // in order shown

  std::optional<StylePalette> applied_style_;
  AppIdentity app_identity_;

  HeadlessEngineFactory engine_;

  bool TakeTask(std::function<void()>* task);

  mutable std::mutex tasks_mutex_;  // posts may come from other threads
  std::deque<std::function<void()>> tasks_;
  bool quit_requested_ = false;
  int loop_depth_ = 0;
};

}  // namespace lumo::port
