#include "port/gtk/gtk_platform.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "port/engine.h"
#include "port/gtk/gtk_clipboard.h"
#include "port/gtk/gtk_app_identity.h"
#include "port/gtk/gtk_file_dialog.h"
#include "port/gtk/gtk_folder_watch.h"
#include "port/gtk/gtk_main_window.h"
#include "port/gtk/gtk_menus.h"
#include "port/gtk/gtk_message_dialog.h"
#include "port/gtk/gtk_notifications.h"
#include "port/gtk/gtk_session.h"
#include "port/gtk/gtk_shell.h"
#include "port/gtk/gtk_startup_windows.h"
#include "port/gtk/gtk_styles.h"
#include "port/gtk/gtk_support.h"
#include "port/gtk/webkit_automation.h"
#include "port/gtk/gtk_tray.h"
#include "port/gtk/gtk_window_list.h"
#include "port/gtk/instance_channel.h"
#include "port/gtk/instance_lock.h"
#include "port/gtk/locale_language.h"
#include "port/gtk/webkit_engine.h"
#include "port/os/os_error.h"
#include "port/os/os_files.h"
#include "port/os/os_process.h"
#include "port/registry/user_registry.h"
#include "util/path_rules.h"

namespace lumo::port {
namespace {

constexpr char kPort[] = "gtk";
constexpr int kMaxPendingEvents = 10000;

// An XDG base folder: the variable when it holds an absolute path, else
// GLib's answer. The variable is read at every call because GLib reads it only
// once, and SetEnv may change it later.
std::string XdgBaseFolder(const char* variable, const char* (*glib_folder)()) {
  const char* value = g_getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* folder = glib_folder();
  return folder != nullptr ? folder : "";
}

std::string UserSpecialFolder(GUserDirectory directory, const char* fallback_name) {
  const char* folder = g_get_user_special_dir(directory);
  if (folder != nullptr && folder[0] != '\0') return folder;
  return std::string(g_get_home_dir()) + "/" + fallback_name;
}

std::string TempFolder() {
  const char* value = g_getenv("TMPDIR");
  if (value != nullptr && value[0] == '/') return value;  // GLib reads TMPDIR only once
  return g_get_tmp_dir();
}

// A file of the instance lock's kind: in the user's runtime folder, private to the user and
// emptied at log-out; else in the shared temp folder, where the user id keeps the users' names
// apart.
std::string InstanceFilePath(const std::string& file) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return WithTrailingDelimiter(runtime) + file;
  }
  return WithTrailingDelimiter(TempFolder()) + std::to_string(getuid()) + "-" + file;
}

// The top-level main window a dialog should stay above: the active one, else any shown one.
GtkWindow* DialogParent() {
  GtkWindow* parent = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (!GtkMainWindow::IsMainWindow(window) || !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    if (parent == nullptr || gtk_window_is_active(window)) parent = window;
  }
  g_list_free(windows);
  return parent;
}

class GtkPlatform : public Platform {
 public:
  ~GtkPlatform() override {
    SetOnInterrupt(nullptr);
    // The app's windows are gone: a WebDriver session learns so before the process ends.
    FinishAutomation();
  }

  GtkPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
    // The program name GTK gives windows (WM_CLASS); GTK is not given argv.
    if (argc > 0 && g_get_prgname() == nullptr) {
      gchar* name = g_path_get_basename(argv[0]);
      g_set_prgname(name);
      g_free(name);
    }
  }

  std::string Name() const override { return kPort; }

  // ---- Process and environment ----

  std::vector<std::string> CommandLineArguments() const override { return arguments_; }

  std::string ExecutablePath() const override { return os::CurrentExePath(); }

  std::optional<std::string> GetEnv(const std::string& name) const override {
    const char* value = g_getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  Status SetEnvImpl(const std::string& name, const std::string& value) override {
    if (!g_setenv(name.c_str(), value.c_str(), TRUE)) {
      return os::PosixError(std::string(kPort) + ": cannot set " + name, errno);
    }
    return Status::Ok();
  }

  Status UnsetEnvImpl(const std::string& name) override {
    g_unsetenv(name.c_str());
    return Status::Ok();
  }

  std::string UserLanguageCode() const override {
    return LanguageOfLocaleVariables(g_getenv("LC_ALL"), g_getenv("LC_MESSAGES"), g_getenv("LANG"));
  }

  Status KnownFolderPath(KnownFolder folder, std::string* path) const override {
    std::string found;
    switch (folder) {
      case KnownFolder::kLocalAppData:
        found = XdgBaseFolder("XDG_DATA_HOME", g_get_user_data_dir);
        break;
      case KnownFolder::kRoamingAppData:
        found = XdgBaseFolder("XDG_CONFIG_HOME", g_get_user_config_dir);
        break;
      case KnownFolder::kDocuments:
        found = UserSpecialFolder(G_USER_DIRECTORY_DOCUMENTS, "Documents");
        break;
      case KnownFolder::kDesktop:
        found = UserSpecialFolder(G_USER_DIRECTORY_DESKTOP, "Desktop");
        break;
      case KnownFolder::kTemp:
        found = TempFolder();
        break;
      case KnownFolder::kExecutable: {
        const std::string exe = ExecutablePath();
        const size_t slash = exe.rfind('/');
        if (slash != std::string::npos) found = exe.substr(0, slash + 1);
        break;
      }
    }
    if (found.empty()) {
      path->clear();
      return Status::NotFound(std::string(kPort) + ": the folder is unknown on this system");
    }
    *path = WithTrailingDelimiter(std::move(found));
    return Status::Ok();
  }

  // ELF executables carry no version information.
  Status ExecutableProductVersion(std::string* version) const override {
    version->clear();
    return NotSupported(kPort, "version information of executables");
  }

  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name,
                                                    bool* already_held) override {
    Status status;
    auto lock = AcquireFileLock(InstanceFilePath(InstanceLockFileName(name)), already_held,
                                &status);
    if (lock == nullptr) std::fprintf(stderr, "%s\n", status.message().c_str());
    return lock;
  }

  std::unique_ptr<InstanceListener> ListenForLaterStarts(
      const std::string& name, std::function<void(std::string message)> on_message) override {
    if (!EnsureGtkStarted()) return nullptr;  // the main context must run to hear anybody
    Status status;
    auto listener =
        ListenOnSocket(InstanceFilePath(InstanceSocketFileName(name)), std::move(on_message),
                       &status);
    if (listener == nullptr) std::fprintf(stderr, "%s\n", status.message().c_str());
    return listener;
  }

  Status SendToFirstInstance(const std::string& name, const std::string& message) override {
    // The first instance raises its own window: X11 lets a running program do that.
    return SendToSocket(InstanceFilePath(InstanceSocketFileName(name)), message);
  }

  // ---- Dialogs ----

  ModalResult ShowMessageDialog(const MessageDialogSpec& request) override {
    if (!EnsureGtkStarted()) {
      // No display: the message still reaches whoever started the program.
      std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
      return request.escape_result;
    }
    return RunMessageDialog(request, DialogParent());
  }

  Status ShowFileDialog(const FileDialogSpec& request, std::vector<std::string>* paths) override {
    paths->clear();
    if (!EnsureGtkStarted()) {
      return Status::IOError(std::string(kPort) + ": no display to show the file dialog on");
    }
    return RunFileDialog(request, DialogParent(), paths);
  }

  ModalResult ShowPasswordPrompt(const PasswordPromptSpec& request) override {
    if (!EnsureGtkStarted()) {
      std::fprintf(stderr, "%s: no display to ask for the password on\n", kPort);
      return kMrCancel;
    }
    return RunPasswordPrompt(request, DialogParent());
  }

  // The engine is linked in, so start-up never needs it here; it works all the same.
  std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec& request) override {
    if (!EnsureGtkStarted()) return nullptr;
    return OpenInstallerWindow(request);
  }

  // ---- Processes and shell ----

  Status StartProcessImpl(const ProcessSpec& request, ProcessResult* result) override {
    if (request.elevated) return NotSupported(kPort, "elevated processes");
    // argv as given, no shell between. GLib closes every inherited descriptor but
    // the standard three in the child, so the instance lock is never passed on.
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(request.program.c_str()));
    for (const std::string& argument : request.arguments) {
      argv.push_back(const_cast<gchar*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // A bare name is looked up in PATH, as a shell would; a path is used as it is.
    int flags = request.program.find('/') == std::string::npos ? G_SPAWN_SEARCH_PATH : 0;
    if (request.wait) flags |= G_SPAWN_DO_NOT_REAP_CHILD;
    const gchar* folder = request.working_folder.empty() ? nullptr : request.working_folder.c_str();
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(folder, argv.data(), nullptr, static_cast<GSpawnFlags>(flags), nullptr,
                       nullptr, &pid, &error)) {
      const std::string context = std::string(kPort) + ": cannot start \"" + request.program + "\"";
      return error != nullptr ? StatusFromGError(context, error) : os::PosixError(context, errno);
    }
    result->started = true;
    if (request.wait) result->exit_code = WaitForChild(pid);
    return Status::Ok();
  }

  Status RunCommandOutput(const CommandSpec& request, std::string* output) override {
    // No GTK or GLib call: the bridge runs commands off the user-interface thread.
    return os::RunShellCommand(request, output);
  }

  Status ShellOpen(const std::string& target) override {
    return OpenWithDefaultHandler(target);
  }

  Status ShellExecute(const std::string& target, const std::string& arguments) override {
    return ShellExecuteTarget(target, arguments);
  }

  Status ShowInFileManager(const std::string& path) override {
    return ShowItemInFileManager(path);
  }

  Status TopLevelWindowCaptions(std::vector<std::string>* captions) override {
    return ListTopLevelCaptions(captions);
  }

  Status EndSession(SessionAction action) override {
    return EndLoginSession(action);
  }

  // ---- Registry ----

  UserRegistry& Registry() override { return registry_; }

  // ---- Clipboard ----

  Status ReadClipboardText(std::string* text) override { return ReadGtkClipboardText(text); }

  Status WriteClipboardText(const std::string& text) override {
    return WriteGtkClipboardText(text);
  }

  // ---- Windows, menus, tray, notifications, styles ----

  std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate) override {
    if (!EnsureGtkStarted()) {
      std::fprintf(stderr, "%s: cannot open a display for the main window\n", kPort);
      return nullptr;
    }
    return std::make_unique<GtkMainWindow>(delegate);
  }

  Status SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                     MenuDelegate* delegate) override {
    auto* main_window = dynamic_cast<GtkMainWindow*>(window);
    if (main_window == nullptr) {
      return Status::InvalidArgument(std::string(kPort) +
                                     ": the main menu's window is not a window of this platform");
    }
    return SetMainMenuBar(*main_window, items, delegate);
  }

  Status ShowTrayIcon(const std::string& tooltip, const std::string& icon_path,
                      TrayDelegate* delegate) override {
    if (!EnsureGtkStarted()) {
      return Status::IOError(std::string(kPort) + ": no display to show the tray icon on");
    }
    return tray_.Show(tooltip, icon_path, delegate);
  }

  Status HideTrayIcon() override { return tray_.Hide(); }

  bool TrayIconVisible() const override { return tray_.Visible(); }

  Status SetTrayMenu(const std::vector<MenuItemSpec>& items) override {
    if (!EnsureGtkStarted()) {
      return Status::IOError(std::string(kPort) + ": no display to show the tray menu on");
    }
    return tray_.SetMenu(items);
  }

  Status ShowNotification(const NotificationSpec& request, NotificationDelegate* delegate) override {
    return notifications_.Show(request, delegate);
  }

  Status ApplyStyle(const StylePalette* palette) override { return ApplyGtkStyle(palette); }

  Status SetAppIdentity(const AppIdentity& identity) override { return ApplyAppIdentity(identity); }

  WebViewEngineFactory* Engine() override { return &engine_; }

  // ---- The user-interface loop ----

  void RunMessageLoop() override {
    // Without a display no window exists and nothing could end the loop.
    if (EnsureGtkStarted()) gtk_main();
  }

  void QuitMessageLoop() override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  Status WatchFolder(const std::string& folder, std::function<void()> on_change,
                     std::unique_ptr<FolderWatch>* watch) override {
    return WatchFolderTree(folder, std::move(on_change), watch);
  }

  void SetOnInterrupt(std::function<void()> handler) override {
    for (guint& source : interrupt_sources_) {
      if (source != 0) g_source_remove(source);
      source = 0;
    }
    on_interrupt_ = std::move(handler);
    if (!on_interrupt_) return;
    // GLib turns the signals into main-loop events: the handler runs on the loop, where it may
    // close the window, and not inside the signal.
    const int signals[] = {SIGINT, SIGTERM};
    for (size_t i = 0; i < 2; ++i) {
      interrupt_sources_[i] = g_unix_signal_add(
          signals[i],
          [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkPlatform*>(data);
            CallGuarded(kGtkPort, "interrupt", [self] {
              if (self->on_interrupt_) self->on_interrupt_();
            });
            return G_SOURCE_CONTINUE;
          },
          this);
    }
  }

  void PostTask(std::function<void()> task) override {
    // The default main context runs the task on the loop's thread, in the order posted.
    auto* heap_task = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* t = static_cast<std::function<void()>*>(data);
          CallGuarded(kGtkPort, "posted task", [t] { (*t)(); });
          return G_SOURCE_REMOVE;
        },
        heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void ProcessPendingEvents() override {
    if (!EnsureGtkStarted()) return;
    // Bounded: a source that is always ready (an idle handler that stays
    // installed) must not turn this into a loop that never returns.
    for (int i = 0; i < kMaxPendingEvents && g_main_context_pending(nullptr); ++i) {
      g_main_context_iteration(nullptr, FALSE);
    }
  }

 private:
  std::function<void()> on_interrupt_;
  guint interrupt_sources_[2] = {0, 0};
  // Waits for a child started with G_SPAWN_DO_NOT_REAP_CHILD while the default
  // main context keeps running (windows repaint, web messages arrive), and
  // answers its exit code; a child ended by a signal answers 128 + the signal.
  static int WaitForChild(GPid pid) {
    struct Wait {
      GMainLoop* loop;
      int status = 0;
    } wait{g_main_loop_new(nullptr, FALSE)};
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          w->status = status;
          g_spawn_close_pid(child);
          g_main_loop_quit(w->loop);
        },
        &wait);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    if (WIFEXITED(wait.status)) return WEXITSTATUS(wait.status);
    if (WIFSIGNALED(wait.status)) return 128 + WTERMSIG(wait.status);
    return -1;
  }

  // One store for all of the user's applications, as the registry is one per user.
  static std::string RegistryStorePath() {
    return WithTrailingDelimiter(XdgBaseFolder("XDG_CONFIG_HOME", g_get_user_config_dir)) +
           "lumo/registry.json";
  }

  std::vector<std::string> arguments_;
  WebKitEngineFactory engine_;
  FileUserRegistry registry_{RegistryStorePath()};
  GtkTray tray_;
  GtkNotifications notifications_;
};

}  // namespace

std::unique_ptr<Platform> CreateGtkPlatform(int argc, char** argv) {
  return std::make_unique<GtkPlatform>(argc, argv);
}

}  // namespace lumo::port
