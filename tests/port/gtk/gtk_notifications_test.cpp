// The gtk port's notifications with a real notification daemon (dunst) on a private session
// bus started by the test: a notification is shown, its default action is invoked through the
// daemon's own D-Bus interface (as a click would), and the delegate hears the notification's
// name; with no daemon on the bus, showing answers kIOError.
//
// The bus is configured without service activation, so that no daemon can be started behind
// the test's back. libnotify talks over the process's shared session-bus connection, which
// other tests of this binary may have opened on another bus first; so the cases run in a
// process of their own, the binary started again by GtkNotificationsTest.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libnotify/notify.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "gtk_test_support.h"
#include "private_bus_config.h"
#include "test_support.h"

namespace lumo::port {
namespace {

using lumo::testing::TempDir;
using testing::ChildProcess;
using testing::HasProgram;
using testing::PumpUntil;
using testing::ReadLine;
using testing::ScopedEnv;

constexpr char kNotificationsName[] = "org.freedesktop.Notifications";
// Set in the process that runs the cases.
constexpr char kChildVariable[] = "LUMO_GTK_NOTIFICATIONS_CHILD";

class RecordingNotificationDelegate : public NotificationDelegate {
 public:
  void OnNotificationClicked(const std::string& name) override { names.push_back(name); }
  std::vector<std::string> names;
};

// The bus's identity as `connection` sees it.
std::string BusId(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return "";
  const gchar* id = nullptr;
  g_variant_get(reply, "(&s)", &id);
  std::string text = id;
  g_variant_unref(reply);
  return text;
}

class GtkNotificationsInChild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new Suite();
    if (std::getenv(kChildVariable) != nullptr) suite_->Start();
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }

  void SetUp() override {
    if (std::getenv(kChildVariable) == nullptr) {
      GTEST_SKIP() << "runs only in the process GtkNotificationsTest starts";
    }
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    if (!suite_->skip_reason.empty()) GTEST_SKIP() << suite_->skip_reason;
    platform_ = testing::StartGtkPlatform();
  }
  void TearDown() override {
    platform_.reset();
    daemon_.Stop();
  }

  // Starts dunst on the private bus; false when it did not take the notification name.
  bool StartDaemon(std::string* reason) {
    if (!HasProgram("dunst")) {
      *reason = "dunst is not installed";
      return false;
    }
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", suite_->address.c_str(), TRUE);
    // The user's own configuration stays out of the test.
    envp = g_environ_setenv(envp, "HOME", home_.path().c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", home_.File("config").c_str(), TRUE);
    const bool started = daemon_.Start({"dunst"}, envp, nullptr, reason, /*quiet=*/true);
    g_strfreev(envp);
    if (!started) return false;
    if (!PumpUntil([&] { return NotificationsNameOwned() || daemon_.Ended(); }, 15) ||
        !NotificationsNameOwned()) {
      *reason = "dunst did not take the name org.freedesktop.Notifications";
      return false;
    }
    return true;
  }

  bool NotificationsNameOwned() {
    GVariant* reply = g_dbus_connection_call_sync(
        suite_->test_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kNotificationsName),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
  }

  // Asks dunst to run the default action of its newest notification, as a click would; true
  // once dunst answered.
  bool InvokeNewestAction() {
    bool done = false;
    bool ok = false;
    struct Result {
      bool* done;
      bool* ok;
    } result{&done, &ok};
    g_dbus_connection_call(
        suite_->test_connection, kNotificationsName, "/org/freedesktop/Notifications",
        "org.dunstproject.cmd0", "NotificationAction", g_variant_new("(u)", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* r = static_cast<Result*>(data);
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), async, nullptr);
          *r->ok = reply != nullptr;
          if (reply != nullptr) g_variant_unref(reply);
          *r->done = true;
        },
        &result);
    PumpUntil([&] { return done; }, 6);
    return ok;
  }

  // The private bus, shared by the suite because libnotify keeps its connection for the
  // process's life.
  struct Suite {
    void Start() {
      if (!HasProgram("dbus-daemon")) {
        skip_reason = "dbus-daemon is not installed";
        return;
      }
      const std::string config = dir.File("bus.conf");
      lumo::testing::WriteFile(config, lumo::testing::kPrivateSessionBusConfig);
      int out = -1;
      if (!daemon.Start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"},
                        nullptr, &out, &skip_reason, /*quiet=*/true)) {
        return;
      }
      const std::optional<std::string> line = ReadLine(out, 10);
      close(out);
      if (!line || line->empty()) {
        skip_reason = "dbus-daemon printed no address";
        return;
      }
      address = *line;
      session = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address.c_str());
      // GTK would look for the accessibility bus on it.
      no_accessibility = std::make_unique<ScopedEnv>("NO_AT_BRIDGE", "1");
      GError* error = nullptr;
      test_connection = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (test_connection == nullptr) {
        skip_reason = std::string("cannot connect to the private bus: ") + error->message;
        g_error_free(error);
        return;
      }
      // The process's shared session connection, which libnotify will use.
      shared_session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (shared_session == nullptr || BusId(shared_session) != BusId(test_connection)) {
        skip_reason = "this process's shared session bus was opened elsewhere before the test";
        return;
      }
      // The bus ends with the suite; the process must not end with it.
      g_dbus_connection_set_exit_on_close(shared_session, FALSE);
    }
    ~Suite() {
      // libnotify lets go of the shared connection, so that later tests get a fresh one.
      if (notify_is_initted()) notify_uninit();
      if (shared_session != nullptr) g_object_unref(shared_session);
      if (test_connection != nullptr) {
        g_dbus_connection_close_sync(test_connection, nullptr, nullptr);
        g_object_unref(test_connection);
      }
      no_accessibility.reset();
      session.reset();
      daemon.Stop();
    }

    TempDir dir;
    ChildProcess daemon;
    std::string address;
    std::unique_ptr<ScopedEnv> session;
    std::unique_ptr<ScopedEnv> no_accessibility;
    GDBusConnection* test_connection = nullptr;
    GDBusConnection* shared_session = nullptr;
    std::string skip_reason;
  };

  static Suite* suite_;
  TempDir home_;
  ChildProcess daemon_;
  std::unique_ptr<Platform> platform_;
};

GtkNotificationsInChild::Suite* GtkNotificationsInChild::suite_ = nullptr;

TEST_F(GtkNotificationsInChild, WithoutADaemonShowingAnswersIOError) {
  RecordingNotificationDelegate delegate;
  const Status status = platform_->ShowNotification({"n", "Title", "Body"}, &delegate);
  EXPECT_EQ(status.code(), Status::Code::kIOError) << status.message();
}

TEST_F(GtkNotificationsInChild, TheDaemonShowsItAndItsDefaultActionReportsTheName) {
  std::string reason;
  if (!StartDaemon(&reason)) GTEST_SKIP() << reason;
  RecordingNotificationDelegate delegate;
  const Status shown =
      platform_->ShowNotification({"wel\"come", "Hello", "from the test"}, &delegate);
  ASSERT_TRUE(shown.ok()) << shown.message();
  ASSERT_TRUE(InvokeNewestAction()) << "dunst did not take the action request";
  EXPECT_TRUE(PumpUntil([&] { return !delegate.names.empty(); }, 10));
  EXPECT_EQ(delegate.names, (std::vector<std::string>{"wel\"come"}));

  // The daemon goes: the next notification finds no service.
  daemon_.Stop();
  ASSERT_TRUE(PumpUntil([&] { return !NotificationsNameOwned(); }));
  const Status after = platform_->ShowNotification({"n", "T", "B"}, &delegate);
  EXPECT_EQ(after.code(), Status::Code::kIOError) << after.message();
}

TEST_F(GtkNotificationsInChild, ANotificationOutlivingItsPlatformReportsNothing) {
  std::string reason;
  if (!StartDaemon(&reason)) GTEST_SKIP() << reason;
  auto delegate = std::make_unique<RecordingNotificationDelegate>();
  ASSERT_TRUE(
      platform_->ShowNotification({"late", "Late", "still on screen"}, delegate.get()).ok());
  platform_.reset();
  delegate.reset();
  // The click arrives after both are gone: nothing is told, nothing breaks.
  ASSERT_TRUE(InvokeNewestAction());
  PumpUntil([] { return false; }, 0.5);
}

// Runs the cases above in this binary started again, where the shared session connection is
// still to be opened, and answers as they did.
TEST(GtkNotificationsTest, TheCasesRunInAProcessWithAFreshSessionBus) {
  if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  gchar* argv[] = {const_cast<gchar*>("timeout"), const_cast<gchar*>("120"), self,
                   const_cast<gchar*>("--gtest_filter=GtkNotificationsInChild.*"), nullptr};
  gchar** envp = g_environ_setenv(g_get_environ(), kChildVariable, "1", TRUE);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv, envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                nullptr, &status, &error);
  g_strfreev(envp);
  g_free(self);
  ASSERT_TRUE(ran) << error->message;
  const std::string output = out != nullptr ? out : "";
  g_free(out);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
  ASSERT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
  // A case the child skipped (a missing daemon) is skipped here too, with its reason.
  if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
}

}  // namespace
}  // namespace lumo::port
