/*
 * Answers the platform entries from memory: most append their request to a record, then return a
 * scripted answer or a plain default. Work that a real system would deliver later, such as folder
 * changes, interrupts and messages from later starts, goes through PostTask into one mutex-guarded
 * queue, which RunMessageLoop and ProcessPendingEvents drain on the caller's thread. The Click*
 * hooks call their delegates directly instead. Held lock names and listeners sit in two static
 * maps shared by all platforms of the process, and the lock and listener objects remove their own
 * entries when destroyed. The window list and the installer window count are shared pointers, so
 * windows can outlive the platform.
 */
#include "fakes/headless_platform.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "util/path_rules.h"
#include "util/utf8.h"
#include "util/utf8_path.h"

namespace lumo::port {
namespace {

constexpr char kPortName[] = "headless";

#ifdef _WIN32
constexpr char kDefaultExecutablePath[] = "C:\\headless\\app.exe";
#else
constexpr char kDefaultExecutablePath[] = "/headless/app";
#endif

// The sub-folder of the folder root that stands for `folder`.
const char* FolderName(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::kLocalAppData:
      return "LocalAppData";
    case KnownFolder::kRoamingAppData:
      return "RoamingAppData";
    case KnownFolder::kDocuments:
      return "Documents";
    case KnownFolder::kDesktop:
      return "Desktop";
    case KnownFolder::kTemp:
      return "Temp";
    case KnownFolder::kExecutable:
      // Serves messages only: KnownFolderPath answers this folder from the executable path before
      // it joins any name to the root.
      return "Executable";
  }
  // Reached only by a value outside the enumerators above.
  return "Unknown";
}

// Names held by the lock objects alive in this process, with how many hold
// each: a name stays held until its last lock dies, as a named mutex stays
// alive until its last handle is closed.
std::map<std::string, int>& HeldInstanceLocks() {
  // Built on first use, so the map exists whichever lock or query comes first.
  static std::map<std::string, int> held;
  return held;
}

class HeadlessInstanceLock : public InstanceLock {
 public:
  explicit HeadlessInstanceLock(std::string name) : name_(std::move(name)) {
    // operator[] starts a new name at 0, so the first lock makes it 1. Two locks on "app" give 2;
    // destroying one leaves 1, and the name is still held.
    ++HeldInstanceLocks()[name_];
  }
  ~HeadlessInstanceLock() override {
    auto& held = HeldInstanceLocks();
    auto it = held.find(name_);
    // The entry has to go at zero, because InstanceLockHeld tests whether the name is present and
    // never looks at the count.
    if (it != held.end() && --it->second <= 0) held.erase(it);
  }

 private:
  std::string name_;
};

// The listeners of this process by name: a later start in the same process (a test's second
// platform) reaches the first through its posted tasks, as another process would through the
// system's channel.
struct ListeningInstance {
  // Not owned. SendToFirstInstance posts through this pointer, so the listener must be destroyed
  // before its platform.
  HeadlessPlatform* platform;
  // Shared with the tasks that SendToFirstInstance posts, so a message already queued can still be
  // delivered after the listener is gone.
  std::shared_ptr<std::function<void(std::string)>> on_message;
};
std::map<std::string, ListeningInstance>& InstanceListeners() {
  static std::map<std::string, ListeningInstance> listeners;
  return listeners;
}

class HeadlessInstanceListener : public InstanceListener {
 public:
  explicit HeadlessInstanceListener(std::string name) : name_(std::move(name)) {}
  // Frees the name, so a new listener can register under it.
  ~HeadlessInstanceListener() override { InstanceListeners().erase(name_); }

 private:
  std::string name_;
};

class HeadlessInstallerWindow : public InstallerWindow {
 public:
  // `open_count` is shared with the platform, which this window may outlive.
  explicit HeadlessInstallerWindow(std::shared_ptr<int> open_count)
      : open_count_(std::move(open_count)) {
    ++*open_count_;
  }
  ~HeadlessInstallerWindow() override { --*open_count_; }

 private:
  std::shared_ptr<int> open_count_;
};

}  // namespace

HeadlessPlatform::HeadlessPlatform(int argc, char** argv) {
  // The fake engine completes through this platform's loop, as a real engine does.
  engine_.post_task = [this](std::function<void()> task) { PostTask(std::move(task)); };
  // A missing, null or empty argv[0] gives the default, so the executable path starts out
  // non-empty and names a folder.
  if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0') {
    executable_path_ = argv[0];
  } else {
    executable_path_ = kDefaultExecutablePath;
  }
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    // A null entry becomes an empty argument and is not skipped, so later arguments keep their
    // positions.
    arguments_.push_back(argv[i] != nullptr ? argv[i] : "");
  }
}

HeadlessPlatform::~HeadlessPlatform() = default;

// ---- Process and environment -------------------------------------------------------------------

std::optional<std::string> HeadlessPlatform::GetEnv(const std::string& name) const {
  auto it = environment_.find(name);
  if (it == environment_.end()) return std::nullopt;
  // A variable set to "" is found here and answers an empty string, which differs from the nullopt
  // of an unset one.
  return it->second;
}

Status HeadlessPlatform::SetEnvImpl(const std::string& name, const std::string& value) {
  environment_[name] = value;
  return Status::Ok();
}

Status HeadlessPlatform::UnsetEnvImpl(const std::string& name) {
  environment_.erase(name);
  return Status::Ok();
}

// The sources are tried in a fixed order: forced failure, override, executable folder, then folder
// root. An override therefore also works for kExecutable, and works without a folder root.
Status HeadlessPlatform::KnownFolderPath(KnownFolder folder, std::string* path) const {
  // Cleared first, so every failure below leaves the caller with an empty path.
  path->clear();
  if (failing_folders_.count(folder) != 0) {
    return Status::IOError(std::string("headless: the folder ") + FolderName(folder) +
                           " is not available");
  }
  if (auto it = folder_overrides_.find(folder); it != folder_overrides_.end()) {
    *path = it->second;
    return Status::Ok();
  }
  if (folder == KnownFolder::kExecutable) {
    // Walks back to just after the last separator. For "/headless/app" end stops at 10, and the
    // first 9 characters, "/headless", get the delimiter appended. A bare "app" reaches 0 and
    // names no folder, while "/app" stops at 1 and gives the delimiter alone.
    size_t end = executable_path_.size();
    while (end > 0 && !IsPathSeparator(executable_path_[end - 1])) --end;
    if (end == 0) {
      return Status::NotFound("headless: the executable path \"" + executable_path_ +
                              "\" names no folder");
    }
    *path = executable_path_.substr(0, end - 1) + kPathDelimiter;
    return Status::Ok();
  }
  if (folder_root_.empty()) {
    return Status::NotFound(std::string("headless: no folder root is set for ") +
                            FolderName(folder) + " (HeadlessPlatform::SetFolderRoot)");
  }
  const std::string result =
      WithTrailingDelimiter(folder_root_) + FolderName(folder) + kPathDelimiter;
  std::error_code error;
  // The error_code overload reports failure without throwing. A folder that exists already is no
  // error, so asking repeatedly is fine.
  std::filesystem::create_directories(PathFromUtf8(result), error);
  if (error) {
    return Status::IOError("headless: cannot create the folder " + result + ": " + error.message());
  }
  *path = result;
  return Status::Ok();
}

void HeadlessPlatform::SetKnownFolder(KnownFolder folder, const std::string& path) {
  // KnownFolderPath looks at the failing set first, so an earlier failure would hide the new
  // override if it stayed.
  failing_folders_.erase(folder);
  folder_overrides_[folder] = WithTrailingDelimiter(path);
}

// An override stays stored but is not reached while the folder is in the failing set.
void HeadlessPlatform::FailKnownFolder(KnownFolder folder) { failing_folders_.insert(folder); }

void HeadlessPlatform::ResetKnownFolder(KnownFolder folder) {
  failing_folders_.erase(folder);
  folder_overrides_.erase(folder);
}

std::unique_ptr<InstanceLock> HeadlessPlatform::AcquireInstanceLock(const std::string& name,
                                                                    bool* already_held) {
  if (already_held != nullptr) *already_held = false;
  // The caller sees null together with *already_held false, which tells this failure apart from a
  // name that is taken.
  if (fail_instance_lock) return nullptr;
  // Must be read before the new lock is built: its constructor counts the name, and every
  // acquisition would then look already held.
  const bool held = InstanceLockHeld(name) || other_instances_.count(name) != 0;
  if (already_held != nullptr) *already_held = held;
  // A lock is returned even when the name was held, and it counts as a holder too. If the first
  // lock dies while this one lives, the name stays held.
  return std::make_unique<HeadlessInstanceLock>(name);
}

std::unique_ptr<InstanceListener> HeadlessPlatform::ListenForLaterStarts(
    const std::string& name, std::function<void(std::string message)> on_message) {
  if (InstanceListeners().count(name) != 0) return nullptr;  // one listener a name, as a socket
  InstanceListeners()[name] = {
      this, std::make_shared<std::function<void(std::string)>>(std::move(on_message))};
  // The caller must keep this object: destroying it removes the table entry and ends the
  // listening.
  return std::make_unique<HeadlessInstanceListener>(name);
}

Status HeadlessPlatform::SendToFirstInstance(const std::string& name, const std::string& message) {
  // Recorded before the lookup, so a send that finds no listener is recorded as well.
  sent_to_first_instance.push_back(message);
  const auto it = InstanceListeners().find(name);
  if (it == InstanceListeners().end()) {
    return Status::NotFound("headless: no instance listens under \"" + name + "\"");
  }
  // Runs later, from the receiving platform's queue and not inside this call. The task holds its
  // own copy of the message and a share of the handler, so neither depends on the sender or the
  // listener staying alive.
  it->second.platform->PostTask(
      [on_message = it->second.on_message, message] { (*on_message)(message); });
  return Status::Ok();
}

bool HeadlessPlatform::InstanceLockHeld(const std::string& name) {
  return HeldInstanceLocks().count(name) != 0;
}

// ---- Dialogs -----------------------------------------------------------------------------------

ModalResult HeadlessPlatform::ShowMessageDialog(const MessageDialogSpec& request) {
  shown_dialogs.push_back(request);
  // Called before the queue is read, so the hook can queue the answer to this very dialog.
  if (on_show_dialog) on_show_dialog(request);
  if (!dialog_results_.empty()) {
    const ModalResult result = dialog_results_.front();
    dialog_results_.pop_front();
    return result;
  }
  // The user presses Enter: the default button, or closes a dialog without one.
  if (request.default_button < request.buttons.size())
    return request.buttons[request.default_button].result;
  return request.escape_result;
}

Status HeadlessPlatform::ExecutableProductVersion(std::string* version) const {
  version->clear();
  if (!product_version) return NotSupported(kPortName, "version information");
  *version = *product_version;
  return Status::Ok();
}

Status HeadlessPlatform::ReadClipboardText(std::string* text) {
  // Cleared before the status check, so a failed read gives an empty string while clipboard_text
  // itself is kept.
  text->clear();
  if (!clipboard_status.ok()) return clipboard_status;
  if (clipboard_text) *text = *clipboard_text;
  return Status::Ok();
}

Status HeadlessPlatform::WriteClipboardText(const std::string& text) {
  if (!clipboard_status.ok()) return clipboard_status;
  clipboard_text = text;
  return Status::Ok();
}

Status HeadlessPlatform::ShowFileDialog(const FileDialogSpec& request,
                                        std::vector<std::string>* paths) {
  shown_file_dialogs.push_back(request);
  paths->clear();
  if (!file_dialog_results_.empty()) {
    *paths = std::move(file_dialog_results_.front());
    file_dialog_results_.pop_front();
  }
  return Status::Ok();
}

ModalResult HeadlessPlatform::ShowPasswordPrompt(const PasswordPromptSpec& request) {
  shown_password_prompts.push_back(request);
  while (!password_texts_.empty()) {
    const std::string text = std::move(password_texts_.front());
    // Taken off the queue before it is typed, so what remains of an accepted text cannot leak into
    // the next prompt.
    password_texts_.pop_front();
    size_t end = 0;
    while (end < text.size()) {
      // Moves end past one whole character, which also drives the loop forward. A two-byte
      // character takes end from 0 to 2 and counts as a single key release.
      NextCodePoint(text, &end);  // one key types a whole character, never part of one
      const std::string field = text.substr(0, end);
      password_key_releases.push_back(field);
      // With "abc" queued and a prompt that accepts "ab", the releases are "a" and "ab", and "c"
      // is never typed. A prompt without `accepts` uses up every queued text and ends as
      // cancelled.
      if (request.accepts && request.accepts(field)) return kMrOk;
    }
  }
  return kMrCancel;
}

std::unique_ptr<InstallerWindow> HeadlessPlatform::ShowInstallerWindow(
    const InstallerWindowSpec& request) {
  shown_installer_windows.push_back(request);
  return std::make_unique<HeadlessInstallerWindow>(open_installer_windows_);
}

// ---- Processes and shell -----------------------------------------------------------------------

Status HeadlessPlatform::StartProcessImpl(const ProcessSpec& request, ProcessResult* result) {
  started_processes.push_back(request);
  // Called before the result queue is read, so the hook can queue the result of the process being
  // started.
  if (on_start_process) on_start_process(request);
  ScriptedProcess scripted{Status::Ok(), ProcessResult{true, 0}};
  if (!process_results_.empty()) {
    scripted = std::move(process_results_.front());
    process_results_.pop_front();
  }
  *result = scripted.result;
  return scripted.status;
}

Status HeadlessPlatform::RunCommandOutput(const CommandSpec& request, std::string* output) {
  // Held over both the record and the lookup, so SetCommandOutput on another thread cannot change
  // the entry while it is being copied.
  const std::lock_guard<std::mutex> lock(commands_mutex_);
  commands_run_.push_back(request);
  output->clear();
  // The scripted output is looked up and not consumed: the same command gets the same answer each
  // time, unlike the queued process results.
  auto it = command_outputs_.find(request.command);
  if (it == command_outputs_.end()) return Status::Ok();
  *output = it->second.output;
  return it->second.status;
}

Status HeadlessPlatform::ShellOpen(const std::string& target) {
  // Recorded whatever the status setting says, so a scripted failure still leaves the request
  // visible to the test.
  shell_opened.push_back(target);
  return shell_open_status;
}

std::vector<CommandSpec> HeadlessPlatform::commands_run() const {
  const std::lock_guard<std::mutex> lock(commands_mutex_);
  // A copy, so the caller can go through it while other threads run further commands.
  return commands_run_;
}

Status HeadlessPlatform::ShellExecute(const std::string& target, const std::string& arguments) {
  shell_executed.emplace_back(target, arguments);
  return shell_execute_status;
}

Status HeadlessPlatform::ShowInFileManager(const std::string& path) {
  shown_in_file_manager.push_back(path);
  return file_manager_status;
}

Status HeadlessPlatform::EndSession(SessionAction action) {
  session_actions.push_back(action);
  return end_session_status;
}

Status HeadlessPlatform::TopLevelWindowCaptions(std::vector<std::string>* captions) {
  captions->clear();
  for (const HeadlessWindow* window : windows_->windows) {
    // A closed window can still be in the list until its object is destroyed, hence the second
    // test.
    if (window->visible() && !window->closed()) captions->push_back(window->Title());
  }
  captions->insert(captions->end(), other_window_captions.begin(), other_window_captions.end());
  return Status::Ok();
}

// ---- Windows, menus, tray, notifications, styles -----------------------------------------------

std::unique_ptr<NativeWindow> HeadlessPlatform::CreateMainWindow(WindowDelegate* delegate) {
  return std::make_unique<HeadlessWindow>(delegate, windows_);
}

HeadlessWindow* HeadlessPlatform::main_window() const {
  return windows_->windows.empty() ? nullptr : windows_->windows.back();
}

Status HeadlessPlatform::SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                                     MenuDelegate* delegate) {
  for (HeadlessWindow* own : windows_->windows) {
    // Compares addresses only. A window of another kind or platform ends in InvalidArgument
    // without being dereferenced or cast down.
    if (static_cast<NativeWindow*>(own) == window) {
      own->SetMenu(items, delegate);
      return Status::Ok();
    }
  }
  return Status::InvalidArgument("headless: the menu's window is not a window of this platform");
}

bool HeadlessPlatform::ClickMenuItem(int id) {
  HeadlessWindow* window = main_window();
  return window != nullptr && window->ClickMenuItem(id);
}

Status HeadlessPlatform::ShowTrayIcon(const std::string& tooltip, const std::string& icon_path,
                                      TrayDelegate* delegate) {
  // Refused before anything is stored, so an icon shown earlier keeps its state.
  if (!tray_available) return NotSupported(kPortName, "the tray icon");
  tray_visible_ = true;
  tray_tooltip_ = tooltip;
  tray_icon_path_ = icon_path;
  tray_delegate_ = delegate;
  return Status::Ok();
}

Status HeadlessPlatform::HideTrayIcon() {
  // Tooltip, icon path, menu and delegate are kept; clicks are refused because they test this
  // flag.
  tray_visible_ = false;
  return Status::Ok();
}

Status HeadlessPlatform::SetTrayMenu(const std::vector<MenuItemSpec>& items) {
  tray_menu_ = items;
  return Status::Ok();
}

bool HeadlessPlatform::ClickTrayIcon() {
  if (!tray_visible_ || tray_delegate_ == nullptr) return false;
  tray_delegate_->OnTrayIconClicked();
  return true;
}

bool HeadlessPlatform::ClickTrayMenuItem(int id) {
  if (!tray_visible_ || tray_delegate_ == nullptr) return false;
  // An id that is absent or not clickable is refused here, and the delegate hears nothing.
  if (FindClickableMenuItem(tray_menu_, id) == nullptr) return false;
  tray_delegate_->OnMenuItemClicked(id);
  return true;
}

Status HeadlessPlatform::ShowNotification(const NotificationSpec& request,
                                          NotificationDelegate* delegate) {
  if (!notification_service_available) {
    return Status::IOError("headless: the notification service is not available");
  }
  shown_notifications.push_back(request);
  // Kept apart from the public record, so a test can clear shown_notifications and still click one
  // shown before.
  notification_delegates_.push_back({request.name, delegate});
  return Status::Ok();
}

bool HeadlessPlatform::ClickNotification(const std::string& name) {
  // Searched from the back: of two notifications named "update", the later one gets the click.
  for (auto it = notification_delegates_.rbegin(); it != notification_delegates_.rend(); ++it) {
    if (it->name != name) continue;
    // The search ends at the newest match even when it has no delegate; an older one of the same
    // name is not tried.
    if (it->delegate == nullptr) return false;
    it->delegate->OnNotificationClicked(name);
    return true;
  }
  return false;
}

Status HeadlessPlatform::SetAppIdentity(const AppIdentity& identity) {
  // Recorded before the icon is checked, so refused identities are listed too.
  identity_calls.push_back(identity);
  // One readable picture is enough. With svg_readable off, an SVG beside a picture of another
  // format passes, while an SVG alone fails. The empty test is needed because any_of over no
  // pictures is false, and a call without an icon must pass.
  const bool readable =
      identity.icon.empty() ||
      std::any_of(identity.icon.begin(), identity.icon.end(), [this](const IconPicture& picture) {
        return svg_readable || picture.format != IconPicture::Format::kSvg;
      });
  if (!readable) return Status::IOError("headless: no picture of the icon can be read");
  // Merged field by field: window class "a" and name "b", followed by a call with only the name
  // "c", leave "a" and "c". The icon is replaced as a whole list.
  if (!identity.window_class.empty()) app_identity_.window_class = identity.window_class;
  if (!identity.name.empty()) app_identity_.name = identity.name;
  if (!identity.icon.empty()) app_identity_.icon = identity.icon;
  return Status::Ok();
}

Status HeadlessPlatform::ApplyStyle(const StylePalette* palette) {
  if (palette != nullptr) {
    applied_style_ = *palette;
  } else {
    applied_style_.reset();
  }
  return Status::Ok();
}

// ---- Message loop ------------------------------------------------------------------------------

bool HeadlessPlatform::TakeTask(std::function<void()>* task) {
  const std::lock_guard<std::mutex> lock(tasks_mutex_);
  if (tasks_.empty()) return false;
  *task = std::move(tasks_.front());
  tasks_.pop_front();
  return true;
}

void HeadlessPlatform::PostTask(std::function<void()> task) {
  const std::lock_guard<std::mutex> lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
}

size_t HeadlessPlatform::pending_tasks() const {
  const std::lock_guard<std::mutex> lock(tasks_mutex_);
  return tasks_.size();
}

void HeadlessPlatform::RunMessageLoop() {
  ++loop_depth_;
  std::function<void()> task;
  // The quit flag is tested before a task is taken, so tasks behind the one that quits stay queued
  // for a later loop.
  while (!quit_requested_ && TakeTask(&task)) {
    // An empty function may have been posted, and calling one would throw.
    if (task) task();
  }
  quit_requested_ = false;  // consumed by this loop; an outer loop keeps running
  --loop_depth_;
}

void HeadlessPlatform::ProcessPendingEvents() {
  std::function<void()> task;
  // The count is taken once: with two tasks queued, a third posted by the first waits. TakeTask
  // also ends the loop early if a task drained the queue itself. The quit flag is neither tested
  // nor cleared here.
  for (size_t n = pending_tasks(); n > 0 && TakeTask(&task); --n) {
    if (task) task();
  }
}

}  // namespace lumo::port

namespace lumo::port {
namespace {

// Keeps a reference to the platform's map, so a watch must be destroyed before its platform.
class HeadlessFolderWatch : public FolderWatch {
 public:
  HeadlessFolderWatch(std::map<std::string, std::function<void()>>& folders, std::string folder)
      : folders_(folders), folder_(std::move(folder)) {}
  // Removing the entry lets the same folder be watched again.
  ~HeadlessFolderWatch() override { folders_.erase(folder_); }

 private:
  std::map<std::string, std::function<void()>>& folders_;
  std::string folder_;
};

}  // namespace

Status HeadlessPlatform::WatchFolder(const std::string& folder, std::function<void()> on_change,
                                     std::unique_ptr<FolderWatch>* watch) {
  // emplace leaves an existing entry alone, so a second watch on a folder fails, the first handler
  // stays, and *watch is untouched.
  if (!watched_folders_.emplace(folder, std::move(on_change)).second) {
    return Status::InvalidArgument(folder + " is watched already");
  }
  *watch = std::make_unique<HeadlessFolderWatch>(watched_folders_, folder);
  return Status::Ok();
}

bool HeadlessPlatform::ReportFolderChange(const std::string& folder) {
  const auto it = watched_folders_.find(folder);
  if (it == watched_folders_.end()) return false;
  // Posts a copy of the handler, so a change already reported still runs it after the watch is
  // destroyed. Two reports post two tasks; they are not merged.
  PostTask(it->second);
  return true;
}

bool HeadlessPlatform::Interrupt() {
  if (!on_interrupt_) return false;
  // The copy posted here is the handler of this moment; a later SetOnInterrupt does not alter it.
  PostTask(on_interrupt_);
  return true;
}

}  // namespace lumo::port
