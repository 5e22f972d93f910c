// The little of PNG the icon code needs without an image library: writing 8-bit RGBA pixels as
// a PNG, and reading a PNG's size after checking that its chunks are whole (each inside the
// file, its CRC right, IHDR first and IEND last). Pixels are not decoded: the desktop's own
// image loader does that. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace lumo {

// `rgba` holds width * height pixels, rows top to bottom, 4 bytes each (red, green, blue, alpha,
// not premultiplied).
std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba);

// Whether `bytes` begins with the PNG signature.
bool HasPngSignature(std::string_view bytes);

// Checks the chunks of a PNG file and answers its width and height; InvalidArgument saying what
// is wrong otherwise.
Status CheckPng(std::string_view png, int* width, int* height);

}  // namespace lumo
