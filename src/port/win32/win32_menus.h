// Win32 menus built from MenuItemSpec trees, shared by the main window's menu bar and the tray
// icon's pop-up menu, and the image decoding they (and the tray icon) use.
//
// A Win32Menu owns its HMENU, the submenus under it and the bitmaps of its items' images. Every
// leaf item gets a command number of its own, so that item IDs may repeat, be negative or exceed
// the 16 bits of a WM_COMMAND; IdOfCommand maps a command back to the item's ID. Captions are
// given to the system as they are ("&File" underlines the F, "-" alone is a separator line). A
// submenu parent (children, or `submenu` set) opens its pop-up and has no command. Images come
// from the item's bytes or else its file, decoded by the Windows Imaging Component into 32-bit
// bitmaps at the menu's image size (the small-icon size of the monitor's resolution the menu
// shows on); a disabled item's image is drawn in grey scale, faded; an image that does not
// decode is left out.
//
// A window that shows the menu must detach it (SetMenu(window, nullptr)) before the Win32Menu is
// destroyed, and before the window itself is destroyed, since a window destroys its attached menu.
// UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "port/port.h"

namespace lumo::port::win32 {

class Win32Menu {
 public:
  enum class Kind { kBar, kPopup };

  // Builds the whole tree now, with images of image_size × image_size pixels.
  Win32Menu(Kind kind, const std::vector<MenuItemSpec>& items, int image_size);
  ~Win32Menu();
  Win32Menu(const Win32Menu&) = delete;
  Win32Menu& operator=(const Win32Menu&) = delete;

  HMENU Handle() const { return menu_; }
  // The ID of the leaf item that carries `command`; false for a command not of this menu.
  bool IdOfCommand(UINT command, int* id) const;

  // The first command number; 0 stays free for "nothing chosen" (TrackPopupMenu's answer).
  static constexpr UINT kFirstCommand = 100;

 private:
  void Append(HMENU parent, const MenuItemSpec& item);

  HMENU menu_ = nullptr;
  int image_size_;
  std::vector<int> ids_;          // ids_[command - kFirstCommand]
  std::vector<HBITMAP> bitmaps_;  // the items' images, deleted with the menu
};

// The character of the access key `virtual_key` stands for when it opens one of `menu`'s items
// (the character after a single '&' of the item's caption, in any case); 0 when it opens none.
wchar_t MenuAccessKey(HMENU menu, uint32_t virtual_key);

// The system's small-icon size in pixels (the size menus and the notification area draw at).
int SmallIconSize();
// The small-icon size at `dpi` dots per inch (a window's resolution on its monitor); the system's
// size where the system cannot tell sizes per resolution.
int SmallIconSizeForDpi(UINT dpi);

// Turns a premultiplied 32-bit DIB section into the faded grey picture of a disabled item.
void GreyOutBitmap(HBITMAP bitmap);

// Decodes an encoded image (PNG, JPEG, GIF, BMP, ICO, TIFF) into a top-down 32-bit DIB section of
// size × size pixels, the picture scaled into it with its proportions kept and centred.
// `premultiplied` gives premultiplied alpha (what menus blend), otherwise straight alpha (what
// icons take). Null when the bytes do not decode. The caller owns the bitmap (DeleteObject).
HBITMAP DecodeImageBitmap(const std::string& bytes, int size, bool premultiplied);

// An icon of the picture of `bytes` at size × size, or null; the caller owns it (DestroyIcon).
HICON DecodeImageIcon(const std::string& bytes, int size);

}  // namespace lumo::port::win32
