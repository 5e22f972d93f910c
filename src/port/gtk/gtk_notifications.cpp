#include "port/gtk/gtk_notifications.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <string>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

constexpr char kDefaultAction[] = "default";

Status NoService(const std::string& reason) {
  return Status::IOError("gtk: the notification service is not available" +
                         (reason.empty() ? std::string() : ": " + reason));
}

}  // namespace

// One notification on screen. Owned by the notification's default action: freed with the
// notification, once nobody holds it any more.
struct GtkNotifications::Shown {
  GtkNotifications* owner;
  NotifyNotification* notification;
  std::string name;
  NotificationDelegate* delegate;
};

GtkNotifications::~GtkNotifications() {
  for (Shown* shown : shown_) {
    // Clicks on notifications still on screen report nothing from now on.
    g_signal_handlers_disconnect_by_data(shown->notification, shown);
    shown->owner = nullptr;
    shown->delegate = nullptr;
    g_object_unref(shown->notification);  // may free `shown`
  }
}

Status GtkNotifications::Show(const NotificationSpec& request, NotificationDelegate* delegate) {
  if (!notify_is_initted()) {
    const char* program = g_get_prgname();
    if (!notify_init(program != nullptr ? program : "lumo")) return NoService("libnotify failed");
  }
  // Asking for the server's identity reaches the service (or starts it); nobody answering means
  // there is none.
  gchar* name = nullptr;
  gchar* vendor = nullptr;
  gchar* version = nullptr;
  gchar* protocol_version = nullptr;
  if (!notify_get_server_info(&name, &vendor, &version, &protocol_version)) return NoService("");
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(protocol_version);

  NotifyNotification* notification =
      notify_notification_new(request.title.c_str(), request.body.c_str(), nullptr);
  auto* shown = new Shown{this, notification, request.name, delegate};
  notify_notification_add_action(notification, kDefaultAction, "Open",
                                 reinterpret_cast<NotifyActionCallback>(&OnDefaultAction), shown,
                                 &FreeShown);
  g_signal_connect(notification, "closed", G_CALLBACK(&OnClosed), shown);
  GError* error = nullptr;
  if (!notify_notification_show(notification, &error)) {
    const std::string reason = error != nullptr ? error->message : "";
    g_clear_error(&error);
    g_object_unref(notification);  // frees `shown`
    return NoService(reason);
  }
  shown_.push_back(shown);
  return Status::Ok();
}

void GtkNotifications::OnDefaultAction(void*, char*, void* data) {
  const auto* shown = static_cast<const Shown*>(data);
  CallGuarded(kGtkPort, "notification", [&] {
    if (shown->delegate != nullptr) shown->delegate->OnNotificationClicked(shown->name);
  });
}

void GtkNotifications::OnClosed(void* notification, void* data) {
  auto* shown = static_cast<Shown*>(data);
  if (shown->owner != nullptr) {
    std::vector<Shown*>& list = shown->owner->shown_;
    list.erase(std::remove(list.begin(), list.end(), shown), list.end());
  }
  // The signal's emission holds the notification until it ends.
  g_signal_handlers_disconnect_by_data(notification, shown);
  g_object_unref(notification);
}

void GtkNotifications::FreeShown(void* data) { delete static_cast<Shown*>(data); }

}  // namespace lumo::port
