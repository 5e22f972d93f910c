// BridgeMenu: a menu the page builds through the bridge (the main menu or the tray menu). It
// keeps the item tree read from the page's JSON description and the collection of images the
// items show, and finds items by ID for updates. It knows nothing of the platform's menus: the
// module hands Items() to the port after every change, and the port builds its own widgets.
//
// The page describes a menu as the JSON text of an array of item objects:
//   {"caption": "&File", "id": 1, "enabled": true, "image": "www/img/open.png", "items": [...]}
// `caption` and `id` are required; "-" as caption makes a separator; `items` (even empty) makes
// the item a submenu parent that reports no clicks. A member counts as present when it can be
// read as text: a string, a number, a boolean or null (whose text is "null").
//
// Images are loaded through a MenuImageLoader and only ever added to the collection, named by
// the menu's prefix and their position there ("MainMenuImg0", "MainMenuImg1", ...); SetItems
// empties it first.
//
// Owned by the bridge module; UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "port/port.h"

namespace lumo {

// Failure texts answered to the page by the menu functions.
inline constexpr std::string_view kMissingMenuItems = "Missing menu items";
inline constexpr std::string_view kWrongMenuItemsJson = "Wrong menu items JSON";
inline constexpr std::string_view kWrongMenuItemJson = "Wrong menu item JSON";
inline constexpr std::string_view kMissingItemId = "Missing item ID";
inline constexpr std::string_view kWrongItemId = "Wrong item ID";
inline constexpr std::string_view kNoMenuItems = "No menu items";

// How deep submenus may nest (the top-level items are level 1). Far beyond any usable menu; the
// item tree is built and copied by recursion, so a deeper one is refused.
inline constexpr int kMaxMenuDepth = 64;

// One image of a menu's collection: its name and its encoded bytes, as loaded.
struct MenuImage {
  std::string name;
  std::string bytes;
};

// The encoded bytes of the image a menu item names, or empty when there is none.
using MenuImageLoader = std::function<std::string(const std::string& name)>;

// The text of member `name` of a menu-item object: a string's value, a number's decimal form,
// "true" or "false", or "null"; none when the member is absent, an object or an array.
std::optional<std::string> MenuMemberText(const nlohmann::json& object, std::string_view name);

class BridgeMenu {
 public:
  // `image_prefix` names the images: prefix + their number ("MainMenuImg").
  explicit BridgeMenu(std::string image_prefix);

  // The top-level items, in menu order.
  const std::vector<port::MenuItemSpec>& Items() const { return items_; }
  const std::vector<MenuImage>& Images() const { return images_; }

  // Replaces the menu with the one `items_json` describes: removes every item and image, parses
  // the text and builds the items in order. Answers an empty text when the menu was built, or
  // the failure to answer the page with the menu left empty: kWrongMenuItemsJson when the text is
  // not a JSON array, kWrongMenuItemJson when an item or a descendant lacks its caption or ID or
  // has `items` that is not an array, or submenus nest deeper than kMaxMenuDepth. Throws
  // BridgeError for an array element that is not an object and for an `enabled` text that is no
  // boolean; the items built before stay.
  std::string SetItems(std::string_view items_json, const MenuImageLoader& load_image);

  // The first item whose ID is `id`, searching the top-level items in order and each item
  // before its descendants (depth first, in menu order); null when none has it.
  port::MenuItemSpec* FindMenuItemByTag(int id);

  // Changes the first item with ID `id`: its caption, enabled state and image, each only when
  // the given text is not empty. Answers whether an item had that ID. Throws BridgeError when
  // `enabled` is neither a boolean word nor a number (the caption is changed by then).
  bool UpdateItem(int id, const std::string& caption, const std::string& enabled,
                  const std::string& image, const MenuImageLoader& load_image);

 private:
  // Fills `item`, at menu level `depth`, from `object`; false when the object or one of its
  // descendants is malformed or lies deeper than kMaxMenuDepth.
  bool BuildMenuItem(const nlohmann::json& object, port::MenuItemSpec& item,
                     const MenuImageLoader& load_image, int depth);
  // Loads the image `name` into the collection and gives it to `item`; an image that cannot be
  // found leaves the item as it was.
  void LoadMenuImage(const std::string& name, port::MenuItemSpec& item,
                     const MenuImageLoader& load_image);

  std::string image_prefix_;
  std::vector<port::MenuItemSpec> items_;
  std::vector<MenuImage> images_;
};

}  // namespace lumo
