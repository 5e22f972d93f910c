/*
 * Turns a JSON text into a tree of menu items and changes single items of it afterwards. Building
 * recurses through the JSON: each item is appended to its parent's list first and filled where it
 * stands, while loaded images gather in one flat list beside the tree. Bad input ends in one of
 * two ways: a false, on which SetItems empties the item list, or a BridgeError, which passes
 * through and leaves a partial tree. Found items are pointers into that tree, so they hold only
 * until the next SetItems.
 */
#include "bridge/menu_items.h"

#include <utility>

#include "bridge/bridge_protocol.h"

namespace lumo {
namespace {

using nlohmann::json;

// The caption serves the error text alone, so that the page can tell which item was refused.
bool ParseEnabled(const std::string& caption, const std::string& text) {
  if (const std::optional<bool> value = TextToBoolean(text)) return *value;
  throw BridgeError("Menu item \"" + caption + "\": enabled \"" + text +
                    "\" is neither true, false nor a number");
}

}  // namespace

std::optional<std::string> MenuMemberText(const json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  // An explicit null therefore passes the check for required members: {"caption": null} gives the
  // caption "null", while an object without the member is refused.
  if (it->is_null()) return std::string("null");
  return JsonValueText(*it);
}

BridgeMenu::BridgeMenu(std::string image_prefix) : image_prefix_(std::move(image_prefix)) {}

std::string BridgeMenu::SetItems(std::string_view items_json, const MenuImageLoader& load_image) {
  items_.clear();
  images_.clear();
  const json items = json::parse(items_json, nullptr, /*allow_exceptions=*/false);
  if (items.is_discarded() || !items.is_array()) return std::string(kWrongMenuItemsJson);
  for (const json& element : items) {
    if (!element.is_object()) {
      throw BridgeError(std::string("Menu items must be JSON objects, not ") + element.type_name());
    }
    // Appended first and filled in place, so that an error raised while filling it leaves the
    // item built so far in the menu, as it leaves the items before it.
    items_.emplace_back();
    if (!BuildMenuItem(element, items_.back(), load_image, 1)) {
      items_.clear();
      return std::string(kWrongMenuItemJson);
    }
  }
  return {};
}

bool BridgeMenu::BuildMenuItem(const json& object, port::MenuItemSpec& item,
                               const MenuImageLoader& load_image, int depth) {
  // The top level is 1, so level 64 is still built and level 65 is refused.
  if (depth > kMaxMenuDepth) return false;
  const std::optional<std::string> caption = MenuMemberText(object, "caption");
  const std::optional<std::string> id = MenuMemberText(object, "id");
  if (!caption || !id) return false;
  // An ID text that cannot be read as a number becomes 0 instead of failing the menu.
  item.id = TextToInt32(*id).value_or(0);
  item.caption = *caption;
  if (const std::optional<std::string> enabled = MenuMemberText(object, "enabled")) {
    item.enabled = ParseEnabled(item.caption, *enabled);
  }
  if (const std::optional<std::string> image = MenuMemberText(object, "image")) {
    LoadMenuImage(*image, item, load_image);
  }
  const auto children = object.find("items");
  if (children == object.end()) return true;  // a leaf: it reports its clicks
  if (!children->is_array()) return false;
  item.submenu = true;
  for (const json& element : *children) {
    if (!element.is_object()) {
      throw BridgeError(std::string("Menu items must be JSON objects, not ") + element.type_name());
    }
    item.children.emplace_back();
    // The reference to the new child stays valid during the recursion, because the nested call
    // appends to the child's own list and not to this one.
    if (!BuildMenuItem(element, item.children.back(), load_image, depth + 1)) return false;
  }
  return true;
}

void BridgeMenu::LoadMenuImage(const std::string& name, port::MenuItemSpec& item,
                               const MenuImageLoader& load_image) {
  std::string bytes = load_image ? load_image(name) : std::string();
  if (bytes.empty()) return;
  item.image_bytes = bytes;
  // The number is the size before the append, so the first image gets 0. An image named by two
  // items is stored twice.
  images_.push_back({image_prefix_ + std::to_string(images_.size()), std::move(bytes)});
}

namespace {

port::MenuItemSpec* FindIn(port::MenuItemSpec& item, int id) {
  if (item.id == id) return &item;
  for (port::MenuItemSpec& child : item.children) {
    if (port::MenuItemSpec* found = FindIn(child, id)) return found;
  }
  return nullptr;
}

}  // namespace

port::MenuItemSpec* BridgeMenu::FindMenuItemByTag(int id) {
  for (port::MenuItemSpec& item : items_) {
    if (port::MenuItemSpec* found = FindIn(item, id)) return found;
  }
  return nullptr;
}

bool BridgeMenu::UpdateItem(int id, const std::string& caption, const std::string& enabled,
                            const std::string& image, const MenuImageLoader& load_image) {
  port::MenuItemSpec* item = FindMenuItemByTag(id);
  if (item == nullptr) return false;
  if (!caption.empty()) item->caption = caption;
  if (!enabled.empty()) item->enabled = ParseEnabled(item->caption, enabled);
  if (!image.empty()) LoadMenuImage(image, *item, load_image);
  return true;
}

}  // namespace lumo
