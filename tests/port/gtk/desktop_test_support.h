// What the gtk port's desktop tests share: an environment variable set for one
// test, the main loop pumped until something holds, helper processes started
// and ended by the test (xdotool typing into our windows once they have the
// focus or their menu is up, a private D-Bus
// daemon, a python3-dbusmock service on it), and D-Bus calls to those services.
// Every process started here is ended, by its id, when its object goes away.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace lumo::port::testing {

using lumo::testing::ScopedEnv;

// Runs the default main context until `done` holds; false after `seconds`.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 5) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  return true;
}

// A process the test started, leading a process group of its own; the group is
// ended with SIGTERM and the process reaped when the object is destroyed.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts `argv` (searched in PATH) with `envp` (null: ours); *stdout_fd, when
  // given, receives the read end of its standard output. A quiet process writes
  // nothing to the test's output.
  bool Start(const std::vector<std::string>& argv, char** envp = nullptr, int* stdout_fd = nullptr,
             std::string* error_text = nullptr, bool quiet = false) {
    std::vector<gchar*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    int flags = G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD;
    if (quiet) flags |= G_SPAWN_STDERR_TO_DEV_NULL;
    if (quiet && stdout_fd == nullptr) flags |= G_SPAWN_STDOUT_TO_DEV_NULL;
    if (!g_spawn_async_with_pipes(nullptr, args.data(), envp, static_cast<GSpawnFlags>(flags),
                                  &ChildProcess::LeadGroup, nullptr, &pid_, nullptr, stdout_fd,
                                  nullptr, &error)) {
      if (error_text != nullptr) *error_text = error->message;
      g_error_free(error);
      pid_ = 0;
      return false;
    }
    return true;
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // Whether it ended; *exit_code receives its exit status then.
  bool Ended(int* exit_code = nullptr) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = 0;
    if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // Ends the process and what it started (its process group).
  void Stop() {
    if (pid_ <= 0) return;
    if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  // In the child before exec: a process group of its own, so that Stop reaches its children.
  static void LeadGroup(gpointer) { setpgid(0, 0); }

  GPid pid_ = 0;
};

inline bool HasProgram(const char* name) {
  gchar* path = g_find_program_in_path(name);
  g_free(path);
  return path != nullptr;
}

// Runs a command line (no shell) and waits for its end; whether it ended with status 0.
inline bool RunToItsEnd(const std::string& command) {
  gint status = 0;
  if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr)) return false;
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

// Gives `window` the keyboard focus as a window manager would and waits until GTK reports it
// active, so that keys pressed after this reach it. Without a window manager the focus can only
// go to a window the X server shows, hence the wait for the map first.
inline bool FocusWindow(GtkWindow* window, double seconds = 10) {
  if (!PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }, seconds)) {
    return false;
  }
  gtk_window_present(window);
  return PumpUntil([&] { return gtk_window_is_active(window) != FALSE; }, seconds);
}

// Presses `keys` (xdotool's names, e.g. "alt+f x") for real, through the X server's test
// extension: they reach whatever has the keyboard, so focus the window (or pop up the menu)
// first. False when xdotool failed.
inline bool PressKeys(const std::string& keys) {
  return RunToItsEnd("xdotool key --clearmodifiers " + keys);
}

// Whether a menu of this process has popped up (its window is shown and holds the keyboard).
inline bool MenuShown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) shown = true;
  }
  g_list_free(windows);
  return shown;
}

// Reads one line (without its end) from `fd`, waiting at most `seconds`.
inline std::optional<std::string> ReadLine(int fd, double seconds) {
  std::string line;
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (g_get_monotonic_time() < end) {
    GPollFD poll{fd, G_IO_IN, 0};
    if (g_poll(&poll, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

// A dbus-daemon of the test's own, with the session bus's configuration; it
// stands in for the session or the system bus through the address variables.
class PrivateBus {
 public:
  // False (with the reason) when no daemon could be started.
  bool Start(std::string* reason) {
    if (!HasProgram("dbus-daemon")) {
      *reason = "dbus-daemon is not installed";
      return false;
    }
    int out = -1;
    if (!daemon_.Start({"dbus-daemon", "--session", "--nofork", "--print-address"}, nullptr, &out,
                       reason, /*quiet=*/true)) {
      return false;
    }
    std::optional<std::string> line = ReadLine(out, 10);
    close(out);
    if (!line || line->empty()) {
      *reason = "dbus-daemon printed no address";
      daemon_.Stop();
      return false;
    }
    address_ = *line;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      *reason = std::string("cannot connect to the private bus: ") + error->message;
      g_error_free(error);
      daemon_.Stop();
      return false;
    }
    return true;
  }
  ~PrivateBus() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  const std::string& address() const { return address_; }

  // Calls a method on the bus; null (with *error_text) on failure. The caller owns the reply.
  GVariant* Call(const char* name, const char* path, const char* interface_name, const char* method,
                 GVariant* parameters, std::string* error_text = nullptr) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, name, path, interface_name, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
      if (error_text != nullptr) *error_text = error->message;
      g_error_free(error);
    }
    return reply;
  }

  bool NameHasOwner(const char* name) {
    GVariant* reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name));
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
  }

 private:
  ChildProcess daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

// A python3 that can import dbusmock, or empty. Debian's module lives in the
// system interpreter's packages, which another python3 in PATH may not see.
inline std::string PythonWithDbusmock() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string command = std::string(python) + " -c \"import dbusmock\"";
    gint status = 1;
    if (g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr)) {
      return python;
    }
  }
  return "";
}

// One method call a dbusmock object recorded.
struct MockCall {
  std::string method;
  std::string arguments;  // the argument list in GVariant text form: "[<false>]"
};

// A python3-dbusmock service on a private bus: `mock_arguments` are those of
// `python3 -m dbusmock` (a template, or a name, a path and an interface).
class DbusMock {
 public:
  bool Start(PrivateBus& bus, const std::vector<std::string>& mock_arguments, const char* bus_name,
             std::string* reason) {
    bus_ = &bus;
    const std::string python = PythonWithDbusmock();
    if (python.empty()) {
      *reason = "python3-dbusmock is not installed";
      return false;
    }
    std::vector<std::string> argv{python, "-m", "dbusmock"};
    argv.insert(argv.end(), mock_arguments.begin(), mock_arguments.end());
    // The mock connects to the private bus whichever bus it is meant to be.
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
    envp = g_environ_setenv(envp, "DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), TRUE);
    const bool started = process_.Start(argv, envp, nullptr, reason, /*quiet=*/true);
    g_strfreev(envp);
    if (!started) return false;
    if (!PumpUntil([&] { return bus.NameHasOwner(bus_name) || process_.Ended(); }, 20) ||
        !bus.NameHasOwner(bus_name)) {
      *reason = std::string("the mock did not take the name ") + bus_name;
      return false;
    }
    bus_name_ = bus_name;
    return true;
  }

  // Adds a method to the mock object at `path` (org.freedesktop.DBus.Mock.AddMethod).
  bool AddMethod(const char* path, const char* interface_name, const char* method,
                 const char* in_signature, const char* out_signature, const char* code,
                 std::string* error_text) {
    GVariant* reply = bus_->Call(
        bus_name_.c_str(), path, "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", interface_name, method, in_signature, out_signature, code),
        error_text);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

  // Calls a method of the mock's own interface with `parameters` and drops the answer.
  bool MockMethod(const char* path, const char* method, GVariant* parameters,
                  std::string* error_text) {
    GVariant* reply = bus_->Call(bus_name_.c_str(), path, "org.freedesktop.DBus.Mock", method,
                                 parameters, error_text);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

  // The calls the object at `path` received since the last ClearCalls.
  std::vector<MockCall> Calls(const char* path) {
    std::vector<MockCall> calls;
    GVariant* reply =
        bus_->Call(bus_name_.c_str(), path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    if (reply == nullptr) return calls;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(tsav))", &iter);
    guint64 time = 0;
    const gchar* method = nullptr;
    GVariant* arguments = nullptr;
    while (g_variant_iter_loop(iter, "(t&s@av)", &time, &method, &arguments)) {
      gchar* text = g_variant_print(arguments, FALSE);
      calls.push_back({method, text});
      g_free(text);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return calls;
  }

  void ClearCalls(const char* path) { MockMethod(path, "ClearCalls", nullptr, nullptr); }

 private:
  PrivateBus* bus_ = nullptr;
  std::string bus_name_;
  ChildProcess process_;
};

}  // namespace lumo::port::testing
