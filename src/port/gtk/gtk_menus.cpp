#include "port/gtk/gtk_menus.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

// Marks the menu bar of a main window on its content box.
constexpr char kMenuBarKey[] = "lumo-main-menu-bar";
// Marks the label and the image of the items built here.
constexpr char kItemLabelKey[] = "lumo-menu-item-label";
constexpr char kItemImageKey[] = "lumo-menu-item-image";

// What a leaf item's activation reports: one per item, freed with its signal connection.
struct LeafClick {
  std::shared_ptr<const MenuClickHandler> handler;
  int id;
};

void OnLeafActivate(GtkMenuItem*, gpointer data) {
  const auto* click = static_cast<const LeafClick*>(data);
  // A copy: the handler may rebuild the menu and so free `click` while it runs.
  const std::shared_ptr<const MenuClickHandler> handler = click->handler;
  const int id = click->id;
  CallGuarded(kGtkPort, "menu item", [&] {
    if (*handler) (*handler)(id);
  });
}

void FreeLeafClick(gpointer data, GClosure*) { delete static_cast<LeafClick*>(data); }

int MenuImageSize() {
  int width = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  return width > 0 ? width : 16;
}

void Fill(GtkMenuShell* shell, const std::vector<MenuItemSpec>& items,
          const std::shared_ptr<const MenuClickHandler>& on_click);

// `image_column`: the item stands in a menu where items have images, so that one without an
// image keeps the place free and the captions line up.
GtkWidget* BuildItem(const MenuItemSpec& entry, bool image_column,
                     const std::shared_ptr<const MenuClickHandler>& on_click) {
  if (entry.caption == "-") {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    return separator;
  }
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (GdkPixbuf* pixbuf = MenuItemPixbuf(entry, MenuImageSize())) {
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(item), kItemImageKey, image);
  } else if (image_column) {
    GtkWidget* place = gtk_image_new();
    gtk_widget_set_size_request(place, MenuImageSize(), -1);
    gtk_box_pack_start(GTK_BOX(box), place, FALSE, FALSE, 0);
  }
  // The label finds the item through its ancestors when its mnemonic is pressed.
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), MnemonicLabel(entry.caption).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  g_object_set_data(G_OBJECT(item), kItemLabelKey, label);
  gtk_container_add(GTK_CONTAINER(item), box);
  gtk_widget_show_all(item);
  gtk_widget_set_sensitive(item, entry.enabled);

  if (entry.submenu || !entry.children.empty()) {
    GtkWidget* submenu = gtk_menu_new();
    Fill(GTK_MENU_SHELL(submenu), entry.children, on_click);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else {
    g_signal_connect_data(item, "activate", G_CALLBACK(OnLeafActivate),
                          new LeafClick{on_click, entry.id}, FreeLeafClick, GConnectFlags(0));
  }
  return item;
}

void Fill(GtkMenuShell* shell, const std::vector<MenuItemSpec>& items,
          const std::shared_ptr<const MenuClickHandler>& on_click) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child != nullptr; child = child->next) {
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  // Pop-up menus keep a column for images when any item has one; a menu bar has none.
  bool image_column = false;
  if (GTK_IS_MENU(shell)) {
    for (const MenuItemSpec& entry : items) {
      if (!entry.image_bytes.empty() || !entry.image_path.empty()) image_column = true;
    }
  }
  for (const MenuItemSpec& entry : items) {
    gtk_menu_shell_append(shell, BuildItem(entry, image_column, on_click));
  }
}

}  // namespace

std::string MnemonicLabel(std::string_view caption) {
  std::string label;
  label.reserve(caption.size() + 2);
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '_') {
      label += "__";
    } else if (c != '&') {
      label += c;
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      label += '&';
      ++i;
    } else if (i + 1 < caption.size()) {
      label += '_';  // marks the next character; a trailing "&" marks nothing
    }
  }
  return label;
}

void FillMenuShell(GtkMenuShell* shell, const std::vector<MenuItemSpec>& items,
                   MenuClickHandler on_click) {
  Fill(shell, items, std::make_shared<const MenuClickHandler>(std::move(on_click)));
}

GdkPixbuf* MenuItemPixbuf(const MenuItemSpec& item, int size) {
  GdkPixbuf* pixbuf = nullptr;
  if (!item.image_bytes.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(item.image_bytes.data()),
                                item.image_bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed) {
      pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      if (pixbuf != nullptr) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
  } else if (!item.image_path.empty()) {
    pixbuf = gdk_pixbuf_new_from_file(item.image_path.c_str(), nullptr);
  }
  if (pixbuf == nullptr) return nullptr;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width <= 0 || height <= 0 || size <= 0 || (width == size && height == size)) return pixbuf;
  // The longer side becomes `size`, as image lists draw pictures of another size.
  const int scaled_width = width >= height ? size : std::max(1, width * size / height);
  const int scaled_height = height >= width ? size : std::max(1, height * size / width);
  GdkPixbuf* scaled =
      gdk_pixbuf_scale_simple(pixbuf, scaled_width, scaled_height, GDK_INTERP_BILINEAR);
  g_object_unref(pixbuf);
  return scaled;
}

Status SetMainMenuBar(GtkMainWindow& window, const std::vector<MenuItemSpec>& items,
                      MenuDelegate* delegate) {
  GtkWidget* box = window.ContentBox();
  if (window.NativeHandle() == nullptr || box == nullptr) {
    return Status::InvalidArgument("gtk: the main menu's window has ended");
  }
  GtkWidget* bar = MainMenuBarOf(window);
  if (bar == nullptr) {
    bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);  // above the web view
    gtk_widget_show(bar);
    g_object_set_data(G_OBJECT(box), kMenuBarKey, bar);
  }
  FillMenuShell(GTK_MENU_SHELL(bar), items, [delegate](int id) {
    if (delegate != nullptr) delegate->OnMenuItemClicked(id);
  });
  return Status::Ok();
}

GtkWidget* MainMenuBarOf(GtkMainWindow& window) {
  GtkWidget* box = window.ContentBox();
  if (window.NativeHandle() == nullptr || box == nullptr) return nullptr;
  return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kMenuBarKey));
}

GtkLabel* MenuItemLabel(GtkMenuItem* item) {
  return static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), kItemLabelKey));
}

GtkImage* MenuItemImage(GtkMenuItem* item) {
  return static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), kItemImageKey));
}

}  // namespace lumo::port
