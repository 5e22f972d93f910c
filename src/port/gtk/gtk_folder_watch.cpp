#include "port/gtk/gtk_folder_watch.h"

#include <gio/gio.h>

#include <set>
#include <vector>

#include "port/callback_guard.h"
#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

// Changes closer together than this are one burst: an editor's save writes, renames and
// touches several files within a few milliseconds.
constexpr guint kQuietMilliseconds = 100;

class GioFolderWatch : public FolderWatch {
 public:
  explicit GioFolderWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

  ~GioFolderWatch() override {
    if (quiet_timer_ != 0) g_source_remove(quiet_timer_);
    for (GFileMonitor* monitor : monitors_) {
      g_signal_handlers_disconnect_by_data(monitor, this);
      g_file_monitor_cancel(monitor);
      g_object_unref(monitor);
    }
  }

  // Monitors `folder` and, recursively, the folders in it.
  Status Watch(GFile* folder) {
    char* path = g_file_get_path(folder);
    const std::string key = path != nullptr ? path : "";
    g_free(path);
    if (!watched_.insert(key).second) return Status::Ok();
    GError* error = nullptr;
    GFileMonitor* monitor =
        g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    if (monitor == nullptr) return StatusFromGError("watching " + key, error);
    // Reports at once: the burst's quiet period below does the waiting.
    g_file_monitor_set_rate_limit(monitor, 0);
    g_signal_connect(monitor, "changed", G_CALLBACK(&GioFolderWatch::OnChanged), this);
    monitors_.push_back(monitor);

    GFileEnumerator* children = g_file_enumerate_children(
        folder, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (children == nullptr) return Status::Ok();  // unreadable: its own changes still count
    Status status;
    while (GFileInfo* info = g_file_enumerator_next_file(children, nullptr, nullptr)) {
      if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY && status.ok()) {
        GFile* child = g_file_get_child(folder, g_file_info_get_name(info));
        status = Watch(child);
        g_object_unref(child);
      }
      g_object_unref(info);
    }
    g_object_unref(children);
    return status;
  }

 private:
  static void OnChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                        gpointer data) {
    auto* self = static_cast<GioFolderWatch*>(data);
    CallGuarded(kGtkPort, "folder change", [self, file, event] {
      if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT) return;
      // A folder made after the start is watched from now on.
      if ((event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN) &&
          g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) ==
              G_FILE_TYPE_DIRECTORY) {
        self->Watch(file);
      }
      if (self->quiet_timer_ != 0) g_source_remove(self->quiet_timer_);
      self->quiet_timer_ = g_timeout_add(kQuietMilliseconds, &GioFolderWatch::OnQuiet, self);
    });
  }

  static gboolean OnQuiet(gpointer data) {
    auto* self = static_cast<GioFolderWatch*>(data);
    self->quiet_timer_ = 0;
    CallGuarded(kGtkPort, "folder change", [self] { self->on_change_(); });
    return G_SOURCE_REMOVE;
  }

  std::function<void()> on_change_;
  std::vector<GFileMonitor*> monitors_;
  std::set<std::string> watched_;
  guint quiet_timer_ = 0;
};

}  // namespace

Status WatchFolderTree(const std::string& folder, std::function<void()> on_change,
                       std::unique_ptr<FolderWatch>* watch) {
  GFile* root = g_file_new_for_path(folder.c_str());
  // GIO would watch a folder that is not there yet; a mistyped path must fail instead.
  if (g_file_query_file_type(root, G_FILE_QUERY_INFO_NONE, nullptr) != G_FILE_TYPE_DIRECTORY) {
    g_object_unref(root);
    return Status::NotFound(std::string(kGtkPort) + ": watching " + folder + ": no such folder");
  }
  auto watcher = std::make_unique<GioFolderWatch>(std::move(on_change));
  const Status status = watcher->Watch(root);
  g_object_unref(root);
  if (!status.ok()) return status;
  *watch = std::move(watcher);
  return Status::Ok();
}

}  // namespace lumo::port
