// What the gtk port's display tests share: whether a display is there, and a
// started gtk platform for a test.
#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/png_codec.h"
#include "port/gtk/gtk_platform.h"

namespace lumo::port::testing {

inline bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// A gtk platform with GTK started; the caller checks gdk_display_get_default().
inline std::unique_ptr<Platform> StartGtkPlatform() {
  static char program[] = "lumo-gtk-test";
  static char* argv[] = {program, nullptr};
  std::unique_ptr<Platform> platform = CreateGtkPlatform(1, argv);
  platform->ProcessPendingEvents();  // starts GTK
  return platform;
}

// A PNG picture of one colour (0xRRGGBB, opaque), `size` pixels square.
inline IconPicture SolidPicture(int size, uint32_t rgb) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < size * size; ++i) {
    rgba.insert(rgba.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb), 0xFF});
  }
  return {IconPicture::Format::kPng, size, EncodePng(size, size, rgba)};
}

// The colour (0xRRGGBB) of a pixbuf's pixel.
inline uint32_t PixelOf(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Gives the process an application icon for the scope of a test; GTK's default icon is
// process-wide, so it is taken away again at the end.
class ScopedAppIcon {
 public:
  ScopedAppIcon(Platform& platform, std::vector<IconPicture> icon) {
    status_ = platform.SetAppIdentity(AppIdentity{"", "", std::move(icon)});
  }
  ~ScopedAppIcon() { gtk_window_set_default_icon_list(nullptr); }
  const Status& status() const { return status_; }

 private:
  Status status_;
};

}  // namespace lumo::port::testing
