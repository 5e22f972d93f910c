#include "port/gtk/webkit_automation.h"

#include <gtk/gtk.h>

#include <string_view>

#include "build_config.h"
#include "port/engine.h"

namespace lumo::port {
namespace {

// The main window's view, cleared by GObject when the view goes.
WebKitWebView* automated_view = nullptr;
// The running session, cleared by GObject when the driver ends it.
WebKitAutomationSession* active_session = nullptr;

// How long the loop may run on for a session's last exchanges once the app has ended.
constexpr gint64 kFinishMicroseconds = 5 * G_USEC_PER_SEC;

// How long a session that starts before the main window's view exists waits for it.
constexpr gint64 kViewWaitMicroseconds = 10 * G_USEC_PER_SEC;

WebKitWebView* ViewForSession(WebKitAutomationSession*, gpointer) {
  // The driver may ask while start-up is still making the window: the view comes from the
  // same main loop, a few iterations later.
  const gint64 deadline = g_get_monotonic_time() + kViewWaitMicroseconds;
  while (automated_view == nullptr && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return automated_view;
}

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  if (active_session == nullptr) {
    active_session = session;
    g_object_add_weak_pointer(G_OBJECT(session), reinterpret_cast<gpointer*>(&active_session));
  }
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "lumo");
  webkit_application_info_set_version(info, LUMO_VERSION_MAJOR, LUMO_VERSION_MINOR,
                                      LUMO_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(ViewForSession), nullptr);
}

}  // namespace

bool PrepareAutomation() {
  const char* value = g_getenv(kAutomationVariable);
  if (value != nullptr && std::string_view(value) == "1") return true;
  // WebKit opens a remote inspector for any process that has these set.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  return false;
}

void AllowAutomation(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
}

void FinishAutomation() {
  // The main window's view is destroyed from the loop; once it is, the driver sees its window
  // gone and ends the session.
  const gint64 deadline = g_get_monotonic_time() + kFinishMicroseconds;
  while (active_session != nullptr && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

void OfferAutomatedView(WebKitWebView* view) {
  if (automated_view != nullptr) return;
  automated_view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&automated_view));
  // A session closes its window (a driver's "close window", the end of the session) by closing
  // the page. The view goes at once, as the driver checks right after that the page is gone, and
  // the app closes as through its close box, so that the session's end ends it.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* closed, gpointer) {
                     GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(closed));
                     if (GTK_IS_WINDOW(window)) gtk_window_close(GTK_WINDOW(window));
                     gtk_widget_destroy(GTK_WIDGET(closed));
                   }),
                   nullptr);
}

}  // namespace lumo::port
