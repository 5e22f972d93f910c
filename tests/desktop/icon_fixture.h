// Icon files for the icon tests, built independently of the code under test: ICO files of
// headerless bitmaps in each bit depth icons use (written bottom-up with their transparency
// mask, as icon writers lay them out), and a PNG reader that undoes any of PNG's row filters, so
// that a picture the code writes is checked pixel by pixel, not by its bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "util/bytes.h"

namespace lumo::testing {

// Pixels as 0xRRGGBBAA, rows top to bottom.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgba;

  uint32_t At(int x, int y) const { return rgba[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Pixels& other) const {
    return width == other.width && height == other.height && rgba == other.rgba;
  }
};

// A picture whose every pixel differs from its neighbours, with a transparent corner.
inline Pixels Checker(int width, int height, bool transparent_corner = true) {
  static const uint32_t kColors[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
  Pixels p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.rgba.push_back(kColors[(x + 2 * y) % 4]);
  }
  if (transparent_corner) p.rgba[0] = 0x00000000;
  return p;
}

inline void AppendBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// A headerless icon bitmap (BITMAPINFOHEADER, palette, colour rows, mask rows) of `p` in `bits`
// bits a pixel. Pictures of 8 bits or fewer take their palette from the opaque colours in order
// of appearance; transparency goes into the mask (and the alpha bytes at 32 bits).
inline std::string IcoBitmap(const Pixels& p, int bits) {
  std::vector<uint32_t> palette;
  std::map<uint32_t, size_t> index_of;
  if (bits <= 8) {
    for (uint32_t c : p.rgba) {
      if ((c & 0xFF) != 0 && !index_of.count(c)) {
        index_of[c] = palette.size();
        palette.push_back(c);
      }
    }
    palette.resize(size_t{1} << bits, 0);
  }
  std::string out;
  AppendLE32(out, 40);
  AppendLE32(out, static_cast<uint32_t>(p.width));
  AppendLE32(out, static_cast<uint32_t>(p.height * 2));
  AppendLE16(out, 1);
  AppendLE16(out, static_cast<uint16_t>(bits));
  for (int i = 0; i < 6; ++i) AppendLE32(out, 0);  // no compression, sizes and colours unsaid
  for (uint32_t c : palette) {
    out.push_back(static_cast<char>(c >> 8));   // blue
    out.push_back(static_cast<char>(c >> 16));  // green
    out.push_back(static_cast<char>(c >> 24));  // red
    out.push_back('\0');
  }
  const size_t stride = (static_cast<size_t>(p.width) * bits + 31) / 32 * 4;
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y);
      if (bits >= 24) {
        char* px = &row[static_cast<size_t>(x) * (bits / 8)];
        px[0] = static_cast<char>(c >> 8);
        px[1] = static_cast<char>(c >> 16);
        px[2] = static_cast<char>(c >> 24);
        if (bits == 32) px[3] = static_cast<char>(c);
      } else if ((c & 0xFF) != 0) {
        const size_t bit = static_cast<size_t>(x) * bits;
        row[bit / 8] = static_cast<char>(row[bit / 8] | (index_of[c] << (8 - bits - bit % 8)));
      }
    }
    out += row;
  }
  const size_t mask_stride = (static_cast<size_t>(p.width) + 31) / 32 * 4;
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(mask_stride, '\0');
    for (int x = 0; x < p.width; ++x) {
      if ((p.At(x, y) & 0xFF) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

// An ICO file of the images, each with a directory entry naming `size` pixels (0: 256).
inline std::string IcoFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  AppendLE16(out, 0);
  AppendLE16(out, 1);
  AppendLE16(out, static_cast<uint16_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& [size, data] : images) {
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size & 0xFF));
    out += std::string(2, '\0');
    AppendLE16(out, 1);
    AppendLE16(out, 32);
    AppendLE32(out, static_cast<uint32_t>(data.size()));
    AppendLE32(out, offset);
    offset += static_cast<uint32_t>(data.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

// A PNG chunk with its length and CRC.
inline std::string PngChunk(const std::string& type, const std::string& data) {
  std::string out;
  AppendBE32(out, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  out += body;
  AppendBE32(out, static_cast<uint32_t>(
                      crc32(0L, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return out;
}

// A PNG whose header claims `width` x `height` pixels, with no pixel data of any worth.
inline std::string PngClaiming(uint32_t width, uint32_t height) {
  std::string header;
  AppendBE32(header, width);
  AppendBE32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", "") +
         PngChunk("IEND", "");
}

// Decodes an 8-bit RGBA, non-interlaced PNG (any row filter); false for anything else.
inline bool DecodePng(const std::string& png, Pixels* out) {
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(png.data());
  std::string idat;
  int width = 0, height = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = LoadBE32(p + at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      width = static_cast<int>(LoadBE32(p + at + 8));
      height = static_cast<int>(LoadBE32(p + at + 12));
      if (p[at + 16] != 8 || p[at + 17] != 6 || p[at + 20] != 0) return false;
    } else if (type == "IDAT") {
      idat += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t stride = static_cast<size_t>(width) * 4;
  std::string raw((stride + 1) * height, '\0');
  uLongf raw_size = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                 reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      raw_size != raw.size()) {
    return false;
  }
  std::vector<uint8_t> pixels(stride * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t filter = static_cast<uint8_t>(raw[y * (stride + 1)]);
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t x = static_cast<uint8_t>(raw[y * (stride + 1) + 1 + i]);
      const int a = i >= 4 ? pixels[y * stride + i - 4] : 0;
      const int b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const int c = i >= 4 && y > 0 ? pixels[(y - 1) * stride + i - 4] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return false;
      }
      pixels[y * stride + i] = static_cast<uint8_t>(x + predicted);
    }
  }
  out->width = width;
  out->height = height;
  out->rgba.clear();
  for (size_t i = 0; i < pixels.size(); i += 4) {
    out->rgba.push_back((uint32_t{pixels[i]} << 24) | (uint32_t{pixels[i + 1]} << 16) |
                        (uint32_t{pixels[i + 2]} << 8) | pixels[i + 3]);
  }
  return true;
}

}  // namespace lumo::testing
