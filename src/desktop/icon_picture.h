// One picture of an application's icon, as the desktop is given it: a PNG of one size, or an SVG
// document that can be drawn at any size. The portable code turns the icon file of a package
// (PNG, ICO or SVG) into such pictures (desktop/app_icon.h); the ports and the packager's desktop
// entry take them as they are, choosing one for each size they draw with PictureForSize.
// Plain values; any thread.
#pragma once

#include <string>
#include <vector>

namespace lumo {

struct IconPicture {
  enum class Format { kPng, kSvg };
  Format format = Format::kPng;
  int size = 0;  // a PNG's larger side in pixels; 0 for an SVG
  std::string bytes;
};

// The picture that shows best at `size` pixels: an SVG, else the smallest PNG not smaller than
// `size` (scaled down, a picture loses least), else the largest. Null for an empty list.
inline const IconPicture* PictureForSize(const std::vector<IconPicture>& pictures, int size) {
  const IconPicture* best = nullptr;
  for (const IconPicture& picture : pictures) {
    if (picture.format == IconPicture::Format::kSvg) return &picture;
    if (best == nullptr) {
      best = &picture;
    } else if (best->size < size ? picture.size > best->size
                                 : picture.size >= size && picture.size < best->size) {
      best = &picture;
    }
  }
  return best;
}

}  // namespace lumo
