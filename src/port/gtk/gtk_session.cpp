#include "port/gtk/gtk_session.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "port/gtk/gtk_dbus.h"

namespace lumo::port {
namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr char kAutoSessionPath[] = "/org/freedesktop/login1/session/auto";
// Long enough for logind to consult polkit, short enough not to freeze the window for good.
constexpr int kCallTimeoutMs = 10000;

Status TerminateOwnSession(DbusConnection& bus) {
  const char* id = g_getenv("XDG_SESSION_ID");
  if (id != nullptr && id[0] != '\0') {
    return bus.Call(kLogin, kManagerPath, kManager, "TerminateSession", g_variant_new("(s)", id),
                    nullptr, kCallTimeoutMs, nullptr);
  }
  std::string session_path = kAutoSessionPath;
  GVariant* reply = nullptr;
  if (bus.Call(kLogin, kManagerPath, kManager, "GetSessionByPID",
               g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
               kCallTimeoutMs, &reply)
          .ok()) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    session_path = path;
    g_variant_unref(reply);
  }
  // A process started outside any session (a user service) has none of its
  // own; logind's "auto" session is then the user's graphical one.
  return bus.Call(kLogin, session_path.c_str(), kSession, "Terminate", nullptr, nullptr,
                  kCallTimeoutMs, nullptr);
}

}  // namespace

Status EndLoginSession(SessionAction action) {
  DbusConnection bus;
  LUMO_RETURN_IF_ERROR(bus.Open(G_BUS_TYPE_SYSTEM));
  switch (action) {
    case SessionAction::kPowerOff:
      return bus.Call(kLogin, kManagerPath, kManager, "PowerOff", g_variant_new("(b)", FALSE),
                      nullptr, kCallTimeoutMs, nullptr);
    case SessionAction::kReboot:
      return bus.Call(kLogin, kManagerPath, kManager, "Reboot", g_variant_new("(b)", FALSE),
                      nullptr, kCallTimeoutMs, nullptr);
    case SessionAction::kLogOff:
      return TerminateOwnSession(bus);
  }
  return Status::InvalidArgument("unknown session action");
}

}  // namespace lumo::port
