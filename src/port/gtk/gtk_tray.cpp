#include "port/gtk/gtk_tray.h"

#include <gdk/gdk.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "port/gtk/gtk_menus.h"
#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

constexpr char kPort[] = "gtk";
constexpr char kDefaultIconName[] = "application-x-executable";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";
constexpr int kBusTimeoutMs = 3000;

// The item's interface as hosts read it. No Menu property: hosts then call ContextMenu.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* ItemInterfaceInfo() {
  // Parsed once; kept for the life of the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node != nullptr ? node->interfaces[0] : nullptr;
}

// Calls a method of the bus itself and answers its reply (owned by the caller), or null.
GVariant* CallBus(GDBusConnection* connection, const char* method, GVariant* parameters,
                  const char* reply_type) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     kBusTimeoutMs, nullptr, nullptr);
}

// The largest picture of the application's icon that a tray publishes: hosts draw tray icons
// small, and a larger one only makes every read of the property heavier.
constexpr int kLargestTrayPixmap = 128;

// The application's icon, as every window shows it by default (gtk_app_identity.h), smallest
// first; empty before the application has one. The pixbufs are GTK's: referenced by the list.
std::vector<GdkPixbuf*> DefaultIconPixbufs() {
  std::vector<GdkPixbuf*> pixbufs;
  GList* list = gtk_window_get_default_icon_list();  // a copy of the list, not of the pixbufs
  for (GList* item = list; item != nullptr; item = item->next) {
    pixbufs.push_back(GDK_PIXBUF(item->data));
  }
  g_list_free(list);
  std::sort(pixbufs.begin(), pixbufs.end(), [](GdkPixbuf* a, GdkPixbuf* b) {
    return gdk_pixbuf_get_width(a) < gdk_pixbuf_get_width(b);
  });
  return pixbufs;
}

// The default icon's picture for a tray icon of `size` pixels: the smallest not smaller, else the
// largest; null without a default icon.
GdkPixbuf* DefaultIconPixbuf(int size) {
  const std::vector<GdkPixbuf*> pixbufs = DefaultIconPixbufs();
  for (GdkPixbuf* pixbuf : pixbufs) {
    if (gdk_pixbuf_get_width(pixbuf) >= size && gdk_pixbuf_get_height(pixbuf) >= size) return pixbuf;
  }
  return pixbufs.empty() ? nullptr : pixbufs.back();
}

// Pictures as the item publishes pixmaps: images of ARGB32 pixels in network byte order. The
// file's one picture when a path is given (none when it cannot be read), else the application's
// icon in its sizes up to kLargestTrayPixmap.
GVariant* IconPixmapOf(const std::string& path) {
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  std::vector<GdkPixbuf*> pictures;  // references of ours
  if (!path.empty()) {
    if (GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {
      pictures.push_back(loaded);
    }
  } else {
    for (GdkPixbuf* pixbuf : DefaultIconPixbufs()) {
      if (gdk_pixbuf_get_width(pixbuf) > kLargestTrayPixmap && !pictures.empty()) break;
      pictures.push_back(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
  }
  for (GdkPixbuf* loaded : pictures) {
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    GVariantBuilder bytes;
    g_variant_builder_init(&bytes, G_VARIANT_TYPE("ay"));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* rgba = pixels + static_cast<ptrdiff_t>(y) * stride + x * 4;
        for (const guchar value : {rgba[3], rgba[0], rgba[1], rgba[2]}) {
          g_variant_builder_add(&bytes, "y", value);
        }
      }
    }
    g_variant_builder_add(&images, "(iiay)", width, height, &bytes);
    g_object_unref(pixbuf);
  }
  return g_variant_builder_end(&images);
}

// By the display's type name: gdkx.h would bring Xlib's macros (Status among them) in.
bool IsX11Display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

struct MenuPosition {
  int x;
  int y;
};

void PositionAt(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer data) {
  const auto* position = static_cast<const MenuPosition*>(data);
  *x = position->x;
  *y = position->y;
  *push_in = TRUE;  // kept on the screen
}

}  // namespace

GtkTray::~GtkTray() {
  Hide();
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

Status GtkTray::Show(const std::string& tooltip, const std::string& icon_path,
                     TrayDelegate* delegate) {
  delegate_ = delegate;
  const bool changed = tooltip != tooltip_ || icon_path != icon_path_;
  tooltip_ = tooltip;
  icon_path_ = icon_path;
  EnsureMenu();
  switch (host_) {
    case Host::kStatusNotifierItem:
      if (changed && connection_ != nullptr) {
        for (const char* signal : {"NewTitle", "NewToolTip", "NewIcon"}) {
          g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal,
                                        nullptr, nullptr);
        }
      }
      return Status::Ok();
    case Host::kSystemTray:
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
      gtk_status_icon_set_title(status_icon_, tooltip_.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
      SetStatusIconPicture();
      return Status::Ok();
    case Host::kNone:
      break;
  }
  if (ShowStatusNotifierItem()) {
    host_ = Host::kStatusNotifierItem;
    return Status::Ok();
  }
  if (ShowStatusIcon()) {
    host_ = Host::kSystemTray;
    return Status::Ok();
  }
  delegate_ = nullptr;
  return NotSupported(kPort, "a tray icon without a StatusNotifierItem host or an X11 display");
}

Status GtkTray::Hide() {
  if (host_ == Host::kStatusNotifierItem) HideStatusNotifierItem();
  if (host_ == Host::kSystemTray) HideStatusIcon();
  host_ = Host::kNone;
  delegate_ = nullptr;
  if (menu_ != nullptr) gtk_menu_popdown(GTK_MENU(menu_));
  return Status::Ok();
}

Status GtkTray::SetMenu(const std::vector<MenuItemSpec>& items) {
  EnsureMenu();
  FillMenuShell(GTK_MENU_SHELL(menu_), items, [this](int id) { ReportMenuClick(id); });
  return Status::Ok();
}

void GtkTray::EnsureMenu() {
  if (menu_ != nullptr) return;
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
}

void GtkTray::ReportIconClick() {
  if (delegate_ != nullptr) delegate_->OnTrayIconClicked();
}

void GtkTray::ReportMenuClick(int id) {
  if (delegate_ != nullptr) delegate_->OnMenuItemClicked(id);
}

void GtkTray::PopUpMenuAt(int x, int y) {
  if (menu_ == nullptr) return;
  // The position outlives this call: GTK asks for it again while the menu is up.
  static MenuPosition position;
  position = {x, y};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, PositionAt, &position, 0,
                 gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// ---- StatusNotifierItem ----------------------------------------------------------------------

bool GtkTray::ShowStatusNotifierItem() {
  GDBusInterfaceInfo* info = ItemInterfaceInfo();
  if (info == nullptr) return false;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return false;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (connection == nullptr) return false;

  const auto give_up = [&connection]() {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return false;
  };
  GVariant* owned = CallBus(connection, "NameHasOwner", g_variant_new("(s)", kWatcherName), "(b)");
  gboolean has_watcher = FALSE;
  if (owned != nullptr) {
    g_variant_get(owned, "(b)", &has_watcher);
    g_variant_unref(owned);
  }
  if (!has_watcher) return give_up();

  // The bus name hosts know the item by, unique within the process.
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                           std::to_string(++items_shown_);
  constexpr guint32 kDoNotQueue = 4;
  GVariant* requested =
      CallBus(connection, "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), "(u)");
  guint32 result = 0;
  if (requested != nullptr) {
    g_variant_get(requested, "(u)", &result);
    g_variant_unref(requested);
  }
  if (result != 1) return give_up();  // 1: the primary owner

  static const GDBusInterfaceVTable vtable = {OnItemMethodCall, OnItemGetProperty, nullptr, {}};
  const guint registration = g_dbus_connection_register_object(connection, kItemPath, info, &vtable,
                                                               this, nullptr, nullptr);
  if (registration == 0) return give_up();

  GVariant* registered =
      g_dbus_connection_call_sync(connection, kWatcherName, kWatcherPath, kWatcherInterface,
                                  "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  if (registered == nullptr) {
    g_dbus_connection_unregister_object(connection, registration);
    return give_up();
  }
  g_variant_unref(registered);
  connection_ = connection;
  registration_ = registration;
  bus_name_ = name;
  return true;
}

void GtkTray::HideStatusNotifierItem() {
  if (connection_ == nullptr) return;
  // Hosts drop the item when its name goes, which closing the connection does.
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
  registration_ = 0;
  bus_name_.clear();
}

void GtkTray::OnItemMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method_name, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const auto is = [method_name](const char* name) { return g_strcmp0(method_name, name) == 0; };
  gint32 x = 0, y = 0;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) {
    g_variant_get(parameters, "(ii)", &x, &y);
  }
  // Answered first (which frees the parameters): the host waits for the reply, and the page's
  // handler may take its time.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  CallGuarded(kGtkPort, "tray icon", [&] {
    if (is("Activate")) {
      tray->ReportIconClick();
    } else if (is("ContextMenu")) {
      tray->PopUpMenuAt(x, y);
    }
    // SecondaryActivate and Scroll mean nothing to this icon.
  });
}

GVariant* GtkTray::OnItemGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property_name, GError** error, gpointer self) {
  const auto* tray = static_cast<const GtkTray*>(self);
  // Compared without building strings: nothing here may throw into GDBus.
  const auto is = [property_name](const char* name) { return g_strcmp0(property_name, name) == 0; };
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) {
    const char* name = g_get_prgname();
    return g_variant_new_string(name != nullptr ? name : "lumo");
  }
  if (is("Title")) return g_variant_new_string(tray->tooltip_.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("IconName")) {
    // A theme's name only when neither a picture file nor the application's icon is there.
    const bool themed = tray->icon_path_.empty() && DefaultIconPixbuf(0) == nullptr;
    return g_variant_new_string(themed ? kDefaultIconName : "");
  }
  if (is("IconPixmap")) return IconPixmapOf(tray->icon_path_);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) {
    return IconPixmapOf("");
  }
  if (is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName")) {
    return g_variant_new_string("");
  }
  if (is("ToolTip")) {
    GVariantBuilder no_images;
    g_variant_builder_init(&no_images, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &no_images, tray->tooltip_.c_str(), "");
  }
  if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property_name);
  return nullptr;
}

// ---- X11 system tray -------------------------------------------------------------------------

bool GtkTray::ShowStatusIcon() {
  if (!IsX11Display()) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  status_icon_ = gtk_status_icon_new();
  G_GNUC_END_IGNORE_DEPRECATIONS
  SetStatusIconPicture();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  gtk_status_icon_set_title(status_icon_, tooltip_.c_str());
  g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(OnStatusIconRelease), this);
  g_signal_connect(status_icon_, "size-changed", G_CALLBACK(OnStatusIconSizeChanged), this);
  gtk_status_icon_set_visible(status_icon_, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return true;
}

void GtkTray::SetStatusIconPicture() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!icon_path_.empty()) {
    gtk_status_icon_set_from_file(status_icon_, icon_path_.c_str());
  } else if (GdkPixbuf* pixbuf = DefaultIconPixbuf(gtk_status_icon_get_size(status_icon_))) {
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
  } else {
    gtk_status_icon_set_from_icon_name(status_icon_, kDefaultIconName);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean GtkTray::OnStatusIconSizeChanged(GtkStatusIcon*, gint, gpointer self) {
  // The picture of the application's icon nearest the new size; GTK scales it to fit.
  CallGuarded(kGtkPort, "tray icon", [&] {
    auto* tray = static_cast<GtkTray*>(self);
    if (tray->icon_path_.empty()) tray->SetStatusIconPicture();
  });
  return FALSE;
}

void GtkTray::HideStatusIcon() {
  if (status_icon_ == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_handlers_disconnect_by_data(status_icon_, this);
  gtk_status_icon_set_visible(status_icon_, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(status_icon_);
  status_icon_ = nullptr;
}

gboolean GtkTray::OnStatusIconRelease(GtkStatusIcon* icon, GdkEventButton* event, gpointer self) {
  return CallGuarded(kGtkPort, "tray icon", FALSE, [&]() -> gboolean {
    auto* tray = static_cast<GtkTray*>(self);
    // Only a release over the icon counts, as a click does.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const int size = gtk_status_icon_get_size(icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (size > 0 && (event->x < 0 || event->y < 0 || event->x >= size || event->y >= size)) {
      return FALSE;
    }
    if (event->button == GDK_BUTTON_PRIMARY) {
      tray->ReportIconClick();
      return TRUE;
    }
    if (event->button == GDK_BUTTON_SECONDARY && tray->menu_ != nullptr) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                     event->button, event->time);
      G_GNUC_END_IGNORE_DEPRECATIONS
      return TRUE;
    }
    return FALSE;
  });
}

}  // namespace lumo::port
