#include "port/null/null_platform.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "port/engine.h"

namespace lumo::port {
namespace {

constexpr char kPort[] = "null";

class NullWindow : public NativeWindow {
 public:
  explicit NullWindow(WindowDelegate* delegate) : delegate_(delegate) {}

  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  void SetGeometry(const WindowGeometry& geometry) override {
    geometry_ = geometry;
    SetSize(geometry.width, geometry.height);
  }
  void SetSize(int width, int height) override {
    width_ = width;
    height_ = height;
  }
  void GetSize(int* width, int* height) const override {
    if (width != nullptr) *width = width_;
    if (height != nullptr) *height = height_;
  }
  void SetBorderStyle(BorderStyle) override {}
  void SetState(WindowState state) override { state_ = state; }
  WindowState State() const override { return state_; }
  void SetStayOnTop(bool) override {}
  void GetPosition(int* left, int* top) const override {
    if (left != nullptr) *left = geometry_.left;
    if (top != nullptr) *top = geometry_.top;
  }
  void Show() override {}
  void Present() override {}
  void Hide() override {}
  void RequestClose() override {
    if (closed_) return;
    if (delegate_ != nullptr && !delegate_->OnCloseQuery()) return;
    closed_ = true;
    // The owner may destroy the window from OnClosed: nothing of it is touched afterwards.
    if (delegate_ != nullptr) delegate_->OnClosed();
  }
  void ShowProgressBar(bool) override {}
  // Not null: the browser control takes a null parent for "no window yet".
  void* NativeHandle() override { return this; }

 private:
  WindowDelegate* delegate_;
  std::string title_;
  WindowGeometry geometry_;
  int width_ = WindowGeometry().width;
  int height_ = WindowGeometry().height;
  WindowState state_ = WindowState::kNormal;
  bool closed_ = false;
};

class NullEngineFactory : public WebViewEngineFactory {
 public:
  bool IsRuntimeInstalled(const std::string&) override { return false; }
  bool UsesLoaderLibrary() const override { return false; }
  HRESULT CreateCoreWebView2Environment(
      std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)>) override {
    return kE_NOTIMPL;
  }
  HRESULT GetBrowserVersionString(std::string* version) override {
    version->clear();
    return kE_NOTIMPL;
  }
};

class NullRegistry : public UserRegistry {
 public:
  Status WriteValue(const std::string&, const std::string&, const std::string&) override {
    return Unsupported();
  }
  Status ReadValue(const std::string&, const std::string&, std::string* value) override {
    value->clear();
    return Unsupported();
  }
  Status ValueExists(const std::string&, const std::string&, bool* exists) override {
    *exists = false;
    return Unsupported();
  }
  Status DeleteValue(const std::string&, const std::string&) override { return Unsupported(); }
  Status KeyExists(const std::string&, bool* exists) override {
    *exists = false;
    return Unsupported();
  }
  Status DeleteKey(const std::string&) override { return Unsupported(); }

 private:
  static Status Unsupported() { return NotSupported(kPort, "the registry"); }
};

class NullPlatform : public Platform {
 public:
  NullPlatform(int argc, char** argv) {
    if (argc > 0 && argv != nullptr && argv[0] != nullptr) executable_path_ = argv[0];
    for (int i = 1; i < argc && argv != nullptr; ++i) {
      arguments_.push_back(argv[i] != nullptr ? argv[i] : "");
    }
  }

  std::string Name() const override { return kPort; }

  std::vector<std::string> CommandLineArguments() const override { return arguments_; }
  std::string ExecutablePath() const override { return executable_path_; }
  std::optional<std::string> GetEnv(const std::string& name) const override {
    const auto it = environment_.find(name);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
  }
  Status SetEnvImpl(const std::string& name, const std::string& value) override {
    environment_[name] = value;
    return Status::Ok();
  }
  Status UnsetEnvImpl(const std::string& name) override {
    environment_.erase(name);
    return Status::Ok();
  }
  std::string UserLanguageCode() const override { return ""; }
  Status KnownFolderPath(KnownFolder, std::string* path) const override {
    path->clear();
    return NotSupported(kPort, "known folders");
  }
  Status ExecutableProductVersion(std::string* version) const override {
    version->clear();
    return NotSupported(kPort, "version information");
  }
  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string&,
                                                    bool* already_held) override {
    *already_held = false;
    return nullptr;
  }
  std::unique_ptr<InstanceListener> ListenForLaterStarts(
      const std::string&, std::function<void(std::string)>) override {
    std::fprintf(stderr, "%s\n",
                 NotSupported(kPort, "the single-instance channel").message().c_str());
    return nullptr;
  }
  Status SendToFirstInstance(const std::string&, const std::string&) override {
    return NotSupported(kPort, "the single-instance channel");
  }

  ModalResult ShowMessageDialog(const MessageDialogSpec& request) override {
    std::fprintf(stderr, "%s: %s: %s\n", kPort, request.caption.c_str(), request.text.c_str());
    return request.escape_result;
  }
  Status ShowFileDialog(const FileDialogSpec&, std::vector<std::string>* paths) override {
    paths->clear();
    return NotSupported(kPort, "the file dialog");
  }
  ModalResult ShowPasswordPrompt(const PasswordPromptSpec&) override { return kMrCancel; }
  std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec&) override {
    return std::make_unique<InstallerWindow>();
  }

  Status StartProcessImpl(const ProcessSpec&, ProcessResult*) override {
    return NotSupported(kPort, "starting a process");
  }
  Status RunCommandOutput(const CommandSpec&, std::string* output) override {
    output->clear();
    return NotSupported(kPort, "running a command");
  }
  Status ShellOpen(const std::string&) override { return NotSupported(kPort, "the shell"); }
  Status ShellExecute(const std::string&, const std::string&) override {
    return NotSupported(kPort, "the shell");
  }
  Status ShowInFileManager(const std::string&) override {
    return NotSupported(kPort, "the file manager");
  }
  Status TopLevelWindowCaptions(std::vector<std::string>* captions) override {
    captions->clear();
    return NotSupported(kPort, "the list of windows");
  }
  Status EndSession(SessionAction) override { return NotSupported(kPort, "ending the session"); }

  UserRegistry& Registry() override { return registry_; }

  Status ReadClipboardText(std::string* text) override {
    text->clear();
    return NotSupported(kPort, "the clipboard");
  }
  Status WriteClipboardText(const std::string&) override {
    return NotSupported(kPort, "the clipboard");
  }

  std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate) override {
    return std::make_unique<NullWindow>(delegate);
  }
  Status SetMainMenu(NativeWindow*, const std::vector<MenuItemSpec>&, MenuDelegate*) override {
    return NotSupported(kPort, "the main menu");
  }
  Status ShowTrayIcon(const std::string&, const std::string&, TrayDelegate*) override {
    return NotSupported(kPort, "the tray icon");
  }
  Status HideTrayIcon() override { return Status::Ok(); }  // it is never shown
  bool TrayIconVisible() const override { return false; }
  Status SetTrayMenu(const std::vector<MenuItemSpec>&) override {
    return NotSupported(kPort, "the tray icon");
  }
  Status ShowNotification(const NotificationSpec&, NotificationDelegate*) override {
    return NotSupported(kPort, "notifications");
  }
  Status ApplyStyle(const StylePalette*) override { return NotSupported(kPort, "visual styles"); }
  Status SetAppIdentity(const AppIdentity&) override {
    return NotSupported(kPort, "a desktop identity");
  }

  WebViewEngineFactory* Engine() override { return &engine_; }

  void RunMessageLoop() override {
    std::function<void()> task;
    while (!quit_requested_ && TakeTask(&task)) {
      if (task) task();
    }
    quit_requested_ = false;  // consumed by this loop; an outer one keeps running
  }
  void QuitMessageLoop() override { quit_requested_ = true; }
  // Runs the tasks pending now; those they post wait for the next call.
  void ProcessPendingEvents() override {
    size_t pending = 0;
    {
      const std::lock_guard<std::mutex> lock(tasks_mutex_);
      pending = tasks_.size();
    }
    std::function<void()> task;
    for (; pending > 0 && TakeTask(&task); --pending) {
      if (task) task();
    }
  }
  void PostTask(std::function<void()> task) override {
    const std::lock_guard<std::mutex> lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  Status WatchFolder(const std::string&, std::function<void()>,
                     std::unique_ptr<FolderWatch>*) override {
    return NotSupported(kPort, "watching folders");
  }
  void SetOnInterrupt(std::function<void()>) override {}

 private:
  bool TakeTask(std::function<void()>* task) {
    const std::lock_guard<std::mutex> lock(tasks_mutex_);
    if (tasks_.empty()) return false;
    *task = std::move(tasks_.front());
    tasks_.pop_front();
    return true;
  }

  std::vector<std::string> arguments_;
  std::string executable_path_;
  std::map<std::string, std::string> environment_;
  NullRegistry registry_;
  NullEngineFactory engine_;
  std::mutex tasks_mutex_;  // posts may come from other threads
  std::deque<std::function<void()>> tasks_;
  bool quit_requested_ = false;
};

}  // namespace

std::unique_ptr<Platform> CreateNullPlatform(int argc, char** argv) {
  return std::make_unique<NullPlatform>(argc, argv);
}

}  // namespace lumo::port
