// GTK menus built from MenuItemSpecs: the main window's menu bar, and the items of any menu
// (the tray icon's pop-up menu uses the same builder).
//
// Captions follow the platform's menu convention that portable code uses: "&" marks the access
// key (shown as a GTK mnemonic), "&&" is one ampersand, and "-" alone makes a separator. A leaf
// item reports its activation with its ID; a submenu parent (also an empty one) reports
// nothing. Images are decoded from the item's bytes (or its file) and drawn at the menu image
// size; an image that does not decode is left out. A disabled item is insensitive, its image
// greyed with it.
//
// The menu bar lives at the top of the window's content box from the first SetMainMenuBar on
// and stays there, also when later calls leave it empty; it dies with the window. Widgets own
// their click routes: rebuilding or destroying a menu drops them. Clicks are reported on the UI
// thread from GTK's signal handlers; an exception of the handler is reported on stderr and goes
// no further. UI thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "port/gtk/gtk_main_window.h"
#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

// The caption as a GTK mnemonic label: "&File" gives "_File", "A&&B" gives "A&B", and an
// underscore of the caption is doubled so that GTK shows it ("my_file" gives "my__file").
std::string MnemonicLabel(std::string_view caption);

// Called with the ID of the leaf item the user chose.
using MenuClickHandler = std::function<void(int id)>;

// Replaces the items of `shell` (a GtkMenuBar or a GtkMenu) with widgets built from `items`.
void FillMenuShell(GtkMenuShell* shell, const std::vector<MenuItemSpec>& items,
                   MenuClickHandler on_click);

// The item's image decoded and scaled to fit `size` pixels square (kept in proportion); null
// when the item has no image or it does not decode. The caller owns the result.
GdkPixbuf* MenuItemPixbuf(const MenuItemSpec& item, int size);

// Shows `items` as the window's menu bar (created at the top of its content box on first use);
// clicks go to `delegate` (may be null). Fails when the window has ended.
Status SetMainMenuBar(GtkMainWindow& window, const std::vector<MenuItemSpec>& items,
                      MenuDelegate* delegate);

// The window's menu bar, or null before the first SetMainMenuBar.
GtkWidget* MainMenuBarOf(GtkMainWindow& window);

// What a menu item built here shows: its label widget and its image (null without one).
GtkLabel* MenuItemLabel(GtkMenuItem* item);
GtkImage* MenuItemImage(GtkMenuItem* item);

}  // namespace lumo::port
