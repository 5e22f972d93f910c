// The gtk port's notifications, through libnotify and the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
//
// Each notification carries a default action; when the user activates it (a click on the
// notification, as the service defines it), the delegate given with it hears the notification's
// name. A notification is kept until the service reports it closed. Showing answers kIOError
// when no notification service answers (none runs and none can be started).
//
// libnotify talks over GIO's shared session-bus connection of the process, opened at the first
// notification with the bus address of that moment. Owned by the gtk platform; destroying it
// drops the notifications still open, whose clicks then report nothing. The delegates are
// borrowed and must outlive their notifications or this object. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

class GtkNotifications {
 public:
  GtkNotifications() = default;
  ~GtkNotifications();
  GtkNotifications(const GtkNotifications&) = delete;
  GtkNotifications& operator=(const GtkNotifications&) = delete;

  Status Show(const NotificationSpec& request, NotificationDelegate* delegate);

  // Notifications shown and not yet closed by the service.
  size_t open_count() const { return shown_.size(); }

 private:
  struct Shown;
  static void OnDefaultAction(void* notification, char* action, void* data);
  static void OnClosed(void* notification, void* data);
  static void FreeShown(void* data);

  std::vector<Shown*> shown_;
};

}  // namespace lumo::port
