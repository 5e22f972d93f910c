// The gtk port's tray icon and its pop-up menu.
//
// Where a StatusNotifierWatcher runs on the session bus, the icon is a StatusNotifierItem: an
// object on a bus connection of the icon's own (opened when shown, closed when hidden, so the
// bus address is read from the environment at each show), registered with the watcher. The
// host's Activate call is the primary click; its ContextMenu call pops the GTK menu up at the
// given screen position (the item publishes no D-Bus menu, which tells hosts to call
// ContextMenu). Without a watcher, on X11, the icon goes to the X11 system tray (XEMBED) through
// GtkStatusIcon: releasing the primary button over it is the click, releasing the secondary
// button pops the menu up beside it. Elsewhere showing fails as not supported.
//
// The menu may be set before or after the icon is shown and is kept while it is hidden; its
// clicks and the icon's go to the delegate of the last Show. The delegate is borrowed and must
// outlive the icon's visibility (Hide, or the object's end, drops it).
//
// Owned by the gtk platform; GTK must be started. UI thread only.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

class GtkTray {
 public:
  enum class Host { kNone, kStatusNotifierItem, kSystemTray };

  GtkTray() = default;
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // Shows the icon (or updates the tooltip and delegate of the shown one). An empty
  // `icon_path` shows the application's icon (the windows' default icon, gtk_app_identity.h),
  // or a theme's generic one before the application has an icon.
  Status Show(const std::string& tooltip, const std::string& icon_path, TrayDelegate* delegate);
  Status Hide();
  bool Visible() const { return host_ != Host::kNone; }
  Status SetMenu(const std::vector<MenuItemSpec>& items);

  // Inspection, for tests.
  Host host() const { return host_; }
  // The StatusNotifierItem's bus name while shown that way, else empty.
  const std::string& bus_name() const { return bus_name_; }
  // The pop-up menu; null before the first SetMenu or Show.
  GtkMenu* menu() const { return menu_ != nullptr ? GTK_MENU(menu_) : nullptr; }
  // The X11 system-tray icon while shown that way, else null.
  GtkStatusIcon* status_icon() const { return status_icon_; }

  // The StatusNotifierItem's object path and interface.
  static constexpr char kItemPath[] = "/StatusNotifierItem";
  static constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";

 private:
  // The StatusNotifierItem: false (and nothing left behind) when no watcher takes it.
  bool ShowStatusNotifierItem();
  void HideStatusNotifierItem();
  bool ShowStatusIcon();
  void HideStatusIcon();
  void EnsureMenu();
  void ReportIconClick();
  void ReportMenuClick(int id);
  // Pops the menu up with its top-left corner at the screen position.
  void PopUpMenuAt(int x, int y);

  static void OnItemMethodCall(GDBusConnection* connection, const gchar* sender,
                               const gchar* object_path, const gchar* interface_name,
                               const gchar* method_name, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* OnItemGetProperty(GDBusConnection* connection, const gchar* sender,
                                     const gchar* object_path, const gchar* interface_name,
                                     const gchar* property_name, GError** error, gpointer self);
  static gboolean OnStatusIconRelease(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean OnStatusIconSizeChanged(GtkStatusIcon* icon, gint size, gpointer self);
  // The X11 icon's picture: the file shown, else the application's icon at the icon's size,
  // else a theme's generic icon.
  void SetStatusIconPicture();

  Host host_ = Host::kNone;
  TrayDelegate* delegate_ = nullptr;
  std::string tooltip_;
  std::string icon_path_;
  GtkWidget* menu_ = nullptr;  // a reference of ours

  GDBusConnection* connection_ = nullptr;  // the StatusNotifierItem's connection
  guint registration_ = 0;
  std::string bus_name_;
  int items_shown_ = 0;  // numbers the item's bus names within the process

  GtkStatusIcon* status_icon_ = nullptr;
};

}  // namespace lumo::port
