#include "port/gtk/gtk_shell.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "port/gtk/gtk_dbus.h"
#include "port/gtk/gtk_support.h"
#include "port/os/os_error.h"

namespace lumo::port {
namespace {

constexpr char kFileManagerName[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
// Asking whether the file manager runs must not hang the window when the bus
// is slow; starting it on demand may take a moment longer.
constexpr int kBusQueryTimeoutMs = 2000;
constexpr int kShowItemsTimeoutMs = 5000;

std::string AbsolutePath(const std::string& path) {
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  std::string result = absolute;
  g_free(absolute);
  return result;
}

bool HasUriScheme(const std::string& target) {
  gchar* scheme = g_uri_parse_scheme(target.c_str());
  const bool has = scheme != nullptr;
  g_free(scheme);
  return has;
}

// Hands `uri` to the handler the desktop chose for its type or scheme.
Status LaunchDefaultHandler(const std::string& uri) {
  // With GTK started, the launch context tells the handler our display and
  // lets it take the focus; without it GIO launches all the same.
  GAppLaunchContext* context = nullptr;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  }
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  if (context != nullptr) g_object_unref(context);
  if (!launched) return StatusFromGError("", error);
  return Status::Ok();
}

// Runs in the child before exec: a session of its own, so that the end of
// ours (a terminal closed, a signal to our process group) does not reach it.
void DetachChild(gpointer) { setsid(); }

Status StartDetached(const std::string& program, const std::string& arguments) {
  std::vector<std::string> words{program};
  // Only blanks: no arguments (the parser refuses an empty text).
  if (arguments.find_first_not_of(" \t\r\n") != std::string::npos) {
    gchar** parsed = nullptr;
    GError* error = nullptr;
    if (!g_shell_parse_argv(arguments.c_str(), nullptr, &parsed, &error)) {
      return StatusFromGError("", error);
    }
    for (gchar** word = parsed; *word != nullptr; ++word) words.emplace_back(*word);
    g_strfreev(parsed);
  }
  std::vector<gchar*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program from an
  // intermediate child that exits at once, so it never becomes our zombie.
  // Descriptors beyond the standard three are closed in the child by default.
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, DetachChild, nullptr, nullptr, &error)) {
    return StatusFromGError("", error);
  }
  return Status::Ok();
}

// The program a bare name stands for, searched in PATH as a shell would; empty when none.
std::string ProgramInPath(const std::string& name) {
  gchar* found = g_find_program_in_path(name.c_str());
  std::string program = found != nullptr ? found : "";
  g_free(found);
  return program;
}

}  // namespace

std::string FileUriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(AbsolutePath(path).c_str(), nullptr, nullptr);
  std::string result = uri != nullptr ? uri : "";
  g_free(uri);
  return result;
}

Status OpenWithDefaultHandler(const std::string& target) {
  if (target.empty()) return os::PosixError("", ENOENT);
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) {
    const int error_number = errno;
    if (HasUriScheme(target)) return LaunchDefaultHandler(target);
    return os::PosixError("", error_number);
  }
  const std::string uri = FileUriOf(target);
  if (uri.empty()) return os::PosixError("", EINVAL);
  return LaunchDefaultHandler(uri);
}

Status ShellExecuteTarget(const std::string& target, const std::string& arguments) {
  if (target.empty()) return os::PosixError("", ENOENT);
  // A bare name is a command first, as in a shell.
  if (target.find('/') == std::string::npos) {
    const std::string program = ProgramInPath(target);
    if (!program.empty()) return StartDetached(program, arguments);
  }
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) {
    const int error_number = errno;
    if (HasUriScheme(target)) return LaunchDefaultHandler(target);
    return os::PosixError("", error_number);
  }
  if (S_ISREG(info.st_mode) && access(target.c_str(), X_OK) == 0) {
    return StartDetached(AbsolutePath(target), arguments);
  }
  const std::string uri = FileUriOf(target);
  if (uri.empty()) return os::PosixError("", EINVAL);
  return LaunchDefaultHandler(uri);
}

Status ShowItemInFileManager(const std::string& path) {
  if (path.empty()) return os::PosixError("", ENOENT);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return os::PosixError("", errno);
  const std::string uri = FileUriOf(path);
  if (uri.empty()) return os::PosixError("", EINVAL);

  DbusConnection bus;
  if (bus.Open(G_BUS_TYPE_SESSION).ok() &&
      bus.NameOwnedOrActivatable(kFileManagerName, kBusQueryTimeoutMs)) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    // A file manager that fails to answer still leaves the folder to open below.
    if (bus.Call(kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                 g_variant_new("(^ass)", uris, ""), nullptr, kShowItemsTimeoutMs, nullptr)
            .ok()) {
      return Status::Ok();
    }
  }
  gchar* folder = g_path_get_dirname(AbsolutePath(path).c_str());
  const std::string folder_uri = FileUriOf(folder);
  g_free(folder);
  if (folder_uri.empty()) return os::PosixError("", EINVAL);
  return LaunchDefaultHandler(folder_uri);
}

}  // namespace lumo::port
