// The gtk port's tray icon with real hosts: a StatusNotifierWatcher (python3-dbusmock) on a
// private session bus, which the icon registers with and whose calls (Activate, ContextMenu)
// the test makes as a host would; and the X11 system tray of a real tray program (trayer) on
// the test's display, clicked with xdotool. Cases whose tools are missing are skipped by name.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "gtk_test_support.h"
#include "port/gtk/gtk_tray.h"

namespace lumo::port {
namespace {

using testing::ChildProcess;
using testing::DbusMock;
using testing::HasProgram;
using testing::PrivateBus;
using testing::PumpUntil;
using testing::ScopedEnv;

class RecordingTrayDelegate : public TrayDelegate {
 public:
  void OnMenuItemClicked(int id) override { menu_clicks.push_back(id); }
  void OnTrayIconClicked() override { ++icon_clicks; }
  std::vector<int> menu_clicks;
  int icon_clicks = 0;
};

MenuItemSpec Item(int id, const std::string& caption) {
  MenuItemSpec item;
  item.id = id;
  item.caption = caption;
  return item;
}

GtkWidget* MenuItemAt(GtkMenu* menu, size_t index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* item = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return item;
}

// ---- StatusNotifierItem ------------------------------------------------------------------------

class StatusNotifierTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    std::string reason;
    if (!bus_.Start(&reason)) GTEST_SKIP() << "no private bus for the watcher: " << reason;
    if (!watcher_.Start(bus_,
                        {"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher"},
                        "org.kde.StatusNotifierWatcher", &reason)) {
      GTEST_SKIP() << "no StatusNotifierWatcher mock: " << reason;
    }
    ASSERT_TRUE(watcher_.AddMethod("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "RegisterStatusNotifierItem", "s", "", "", &reason))
        << reason;
    session_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str());
    platform_ = testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr);
    GError* error = nullptr;
    host_ = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(host_, nullptr) << error->message;
  }
  void TearDown() override {
    platform_.reset();
    if (host_ != nullptr) {
      g_dbus_connection_close_sync(host_, nullptr, nullptr);
      g_object_unref(host_);
    }
  }

  // A call to the item as a host makes it, answered while this thread runs the item's loop.
  GVariant* CallItem(const std::string& name, const char* interface_name, const char* method,
                     GVariant* parameters) {
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
    } pending;
    g_dbus_connection_call(
        host_, name.c_str(), GtkTray::kItemPath, interface_name, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          p->done = true;
        },
        &pending);
    PumpUntil([&] { return pending.done; }, 6);
    return pending.reply;
  }
  std::string ItemProperty(const std::string& name, const char* property) {
    GVariant* reply = CallItem(name, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", GtkTray::kItemInterface, property));
    if (reply == nullptr) return "<no answer>";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    gchar* text = g_variant_print(value, FALSE);
    std::string printed = text;
    g_free(text);
    g_variant_unref(value);
    g_variant_unref(reply);
    return printed;
  }

  PrivateBus bus_;
  DbusMock watcher_;
  std::unique_ptr<ScopedEnv> session_;
  std::unique_ptr<Platform> platform_;
  GDBusConnection* host_ = nullptr;
};

TEST_F(StatusNotifierTrayTest, TheItemRegistersAndAnswersTheHostsCalls) {
  RecordingTrayDelegate delegate;
  // The menu may come first.
  ASSERT_TRUE(platform_->SetTrayMenu({Item(7, "&Show"), Item(0, "-"), Item(8, "&Quit")}).ok());
  EXPECT_FALSE(platform_->TrayIconVisible());
  ASSERT_TRUE(platform_->ShowTrayIcon("My App", "", &delegate).ok());
  EXPECT_TRUE(platform_->TrayIconVisible());

  const std::vector<testing::MockCall> calls = watcher_.Calls("/StatusNotifierWatcher");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "RegisterStatusNotifierItem");
  const std::string quoted_name = calls[0].arguments;  // [<'org.kde.StatusNotifierItem-…'>]
  const size_t start = quoted_name.find('\'');
  const size_t end = quoted_name.rfind('\'');
  ASSERT_NE(start, std::string::npos) << quoted_name;
  const std::string name = quoted_name.substr(start + 1, end - start - 1);
  EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;
  EXPECT_TRUE(bus_.NameHasOwner(name.c_str()));

  EXPECT_EQ(ItemProperty(name, "Title"), "'My App'");
  EXPECT_EQ(ItemProperty(name, "ToolTip"), "('', [], 'My App', '')");
  EXPECT_EQ(ItemProperty(name, "Status"), "'Active'");
  EXPECT_EQ(ItemProperty(name, "IconName"), "'application-x-executable'");
  EXPECT_EQ(ItemProperty(name, "ItemIsMenu"), "false");

  // The primary click.
  GVariant* reply =
      CallItem(name, GtkTray::kItemInterface, "Activate", g_variant_new("(ii)", 5, 5));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_EQ(delegate.icon_clicks, 1);
  // Other buttons and the wheel report nothing.
  for (const char* method : {"SecondaryActivate"}) {
    reply = CallItem(name, GtkTray::kItemInterface, method, g_variant_new("(ii)", 5, 5));
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }
  reply = CallItem(name, GtkTray::kItemInterface, "Scroll", g_variant_new("(is)", 1, "vertical"));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_EQ(delegate.icon_clicks, 1);
  EXPECT_TRUE(delegate.menu_clicks.empty());

  // The context menu pops up where the host says, and its items report their IDs.
  reply = CallItem(name, GtkTray::kItemInterface, "ContextMenu", g_variant_new("(ii)", 40, 30));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  // The tray's menu is the one widget of this test that pops up.
  GtkWidget* shown_menu = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
      if (GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) shown_menu = child;
    }
    g_list_free(windows);
    return shown_menu != nullptr;
  })) << "the menu never showed";
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(shown_menu)), &x, &y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(shown_menu), MenuItemAt(GTK_MENU(shown_menu), 2),
                               TRUE);
  EXPECT_EQ(delegate.menu_clicks, (std::vector<int>{8}));

  // Showing it again keeps the item and takes the new tooltip.
  ASSERT_TRUE(platform_->ShowTrayIcon("Renamed", "", &delegate).ok());
  EXPECT_EQ(watcher_.Calls("/StatusNotifierWatcher").size(), 1u);
  EXPECT_EQ(ItemProperty(name, "Title"), "'Renamed'");

  // Hidden, the item leaves the bus; shown again, it registers under a new name.
  ASSERT_TRUE(platform_->HideTrayIcon().ok());
  EXPECT_FALSE(platform_->TrayIconVisible());
  EXPECT_TRUE(PumpUntil([&] { return !bus_.NameHasOwner(name.c_str()); }));
  ASSERT_TRUE(platform_->ShowTrayIcon("Again", "", &delegate).ok());
  EXPECT_EQ(watcher_.Calls("/StatusNotifierWatcher").size(), 2u);
}

// Without a picture of its own the item shows the application's icon, in the sizes a tray draws.
TEST_F(StatusNotifierTrayTest, TheItemShowsTheApplicationsIcon) {
  const testing::ScopedAppIcon icon(*platform_, {testing::SolidPicture(16, 0xFF00FF),
                                                 testing::SolidPicture(48, 0x00FFFF)});
  ASSERT_TRUE(icon.status().ok()) << icon.status().message();
  RecordingTrayDelegate delegate;
  ASSERT_TRUE(platform_->ShowTrayIcon("My App", "", &delegate).ok());
  const std::vector<testing::MockCall> calls = watcher_.Calls("/StatusNotifierWatcher");
  ASSERT_EQ(calls.size(), 1u);
  const size_t start = calls[0].arguments.find('\'');
  const std::string name =
      calls[0].arguments.substr(start + 1, calls[0].arguments.rfind('\'') - start - 1);

  EXPECT_EQ(ItemProperty(name, "IconName"), "''") << "a theme's icon would win over the pixmaps";
  GVariant* reply = CallItem(name, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", GtkTray::kItemInterface, "IconPixmap"));
  ASSERT_NE(reply, nullptr);
  GVariant* pixmaps = nullptr;
  g_variant_get(reply, "(v)", &pixmaps);
  std::vector<std::string> seen;  // size and first pixel (ARGB) of each pixmap
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    gsize count = 0;
    const auto* argb = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &count, 1));
    ASSERT_EQ(count, static_cast<gsize>(width) * height * 4);
    char first[16];
    std::snprintf(first, sizeof(first), "%02x%02x%02x%02x", argb[0], argb[1], argb[2], argb[3]);
    seen.push_back(std::to_string(width) + "x" + std::to_string(height) + " " + first);
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
  g_variant_unref(reply);
  // The window icon's sizes up to 128: the 16-pixel picture, then the 48 one, scaled.
  EXPECT_EQ(seen, (std::vector<std::string>{"16x16 ffff00ff", "24x24 ff00ffff", "32x32 ff00ffff",
                                            "48x48 ff00ffff", "64x64 ff00ffff",
                                            "128x128 ff00ffff"}));
  ASSERT_TRUE(platform_->HideTrayIcon().ok());
}

// ---- X11 system tray ---------------------------------------------------------------------------

// The window of this process docked in a system tray (GTK's tray icon, a GtkPlug, found by its
// type name: gtkx.h would bring Xlib's macros in), or null.
GtkWindow* EmbeddedPlug() {
  GtkWindow* plug = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(w->data), "GtkTrayIcon") == 0 &&
        gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
        gtk_widget_get_allocated_width(GTK_WIDGET(w->data)) > 1) {
      plug = GTK_WINDOW(w->data);
    }
  }
  g_list_free(windows);
  return plug;
}

TEST(SystemTrayTest, WithoutAWatcherTheIconDocksInTheX11TrayAndTakesClicks) {
  if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
  if (!HasProgram("trayer")) GTEST_SKIP() << "trayer (an X11 system tray) is not installed";
  if (!HasProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  // No session bus, so no watcher: the icon goes to the X11 tray.
  const ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumo-test-bus");
  auto platform = testing::StartGtkPlatform();
  ASSERT_NE(gdk_display_get_default(), nullptr);

  ChildProcess tray;
  std::string reason;
  ASSERT_TRUE(tray.Start({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                          "--width", "120", "--height", "32", "--SetDockType", "false"},
                         nullptr, nullptr, &reason, /*quiet=*/true))
      << reason;

  // Shown without a picture of its own, the icon is the application's.
  const testing::ScopedAppIcon icon(*platform, {testing::SolidPicture(64, 0xFF00FF)});
  ASSERT_TRUE(icon.status().ok()) << icon.status().message();
  RecordingTrayDelegate delegate;
  ASSERT_TRUE(platform->SetTrayMenu({Item(7, "&Show"), Item(8, "&Quit")}).ok());
  ASSERT_TRUE(platform->ShowTrayIcon("Tray test", "", &delegate).ok());
  // The icon's window as the tray holds it: the embedded GtkPlug of this process.
  GtkWindow* plug = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (plug = EmbeddedPlug()) != nullptr; }, 15))
      << "the icon never docked in the tray";
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(plug)), &x, &y);
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(plug));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(plug));
  const std::string at = std::to_string(x + width / 2) + " " + std::to_string(y + height / 2);
  // What the tray shows: the middle pixel of the docked window, as the X server holds it.
  const auto middle = [&] {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(plug)),
                                                 width / 2, height / 2, 1, 1);
    const uint32_t color = shot != nullptr ? testing::PixelOf(shot, 0, 0) : 0;
    if (shot != nullptr) g_object_unref(shot);
    return color;
  };
  EXPECT_TRUE(PumpUntil([&] { return middle() == 0xFF00FF; }, 10))
      << "the docked icon shows #" << std::hex << middle();

  // A primary click on the icon reports; a secondary one opens the menu, where Down Down Return
  // chooses the second item once the menu is up.
  const auto click = [&](int button) {
    return testing::RunToItsEnd("xdotool mousemove " + at + " click " + std::to_string(button));
  };
  ASSERT_TRUE(click(1));
  EXPECT_TRUE(PumpUntil([&] { return delegate.icon_clicks == 1; }, 10))
      << delegate.icon_clicks << " icon clicks";
  ASSERT_TRUE(click(3));
  ASSERT_TRUE(PumpUntil(testing::MenuShown, 10)) << "the secondary click opened no menu";
  ASSERT_TRUE(testing::PressKeys("Down Down Return"));
  EXPECT_TRUE(PumpUntil([&] { return delegate.menu_clicks == std::vector<int>{8}; }, 10))
      << delegate.menu_clicks.size() << " menu clicks";
  EXPECT_EQ(delegate.icon_clicks, 1);

  ASSERT_TRUE(platform->HideTrayIcon().ok());
  EXPECT_FALSE(platform->TrayIconVisible());
  EXPECT_TRUE(PumpUntil([&] { return EmbeddedPlug() == nullptr; })) << "the icon stayed docked";
}

}  // namespace
}  // namespace lumo::port
