/*
 * Writes RGBA pixels as a PNG of three chunks and checks the chunk structure of existing PNG
 * files. Both directions rest on the same layout: the signature, then chunks of a big-endian
 * length, a type, the data and a CRC. EncodePng compresses all rows in one zlib call, while
 * CheckPng walks from chunk to chunk and never inflates the pixel data.
 */
#include "desktop/png_codec.h"

#include <zlib.h>

#include <algorithm>

#include "util/bytes.h"

namespace lumo {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kSignatureSize = 8;

void AppendBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void AppendChunk(std::string& out, const char type[4], std::string_view data) {
  AppendBE32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers type and data but not the length. The position is kept as an offset because the
  // appends may reallocate `out`, which would leave a pointer dangling.
  const size_t type_at = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* crc_input = reinterpret_cast<const Bytef*>(out.data() + type_at);
  AppendBE32(out, static_cast<uint32_t>(crc32(0L, crc_input, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
  // Each row: filter type 0 (none), then the pixels.
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  std::string raw;
  raw.reserve((row_bytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(rgba.data()) + y * row_bytes, row_bytes);
  }
  // The smallest window and hash that hold the rows: zlib's default state is some 256 KiB,
  // whose allocation costs more than compressing a small icon, and the runtime does this at
  // every start.
  int window_bits = 9;
  while (window_bits < 15 && (size_t{1} << window_bits) < raw.size()) ++window_bits;
  // A 16x16 icon has 16 rows of 65 bytes, 1040 in all, so the window grows to 11 bits (2048
  // bytes).
  z_stream zip{};
  deflateInit2(&zip, Z_BEST_SPEED, Z_DEFLATED, window_bits, 5, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&zip, static_cast<uLong>(raw.size())), '\0');
  zip.next_in = reinterpret_cast<Bytef*>(raw.data());
  zip.avail_in = static_cast<uInt>(raw.size());
  zip.next_out = reinterpret_cast<Bytef*>(packed.data());
  zip.avail_out = static_cast<uInt>(packed.size());
  deflate(&zip, Z_FINISH);  // the bound leaves room for everything at once
  packed.resize(zip.total_out);
  deflateEnd(&zip);

  std::string header;
  AppendBE32(header, static_cast<uint32_t>(width));
  AppendBE32(header, static_cast<uint32_t>(height));
  // The explicit length is needed because the string holds zero bytes, at which a plain literal
  // would end.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  std::string png(kSignature, kSignatureSize);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", "");
  return png;
}

bool HasPngSignature(std::string_view bytes) {
  return bytes.substr(0, kSignatureSize) == std::string_view(kSignature, kSignatureSize);
}

// The sizes are written once the header chunk has passed, before later chunks are checked, so they
// count only when the result is Ok.
Status CheckPng(std::string_view png, int* width, int* height) {
  if (!HasPngSignature(png)) return Status::InvalidArgument("it has no PNG signature");
  const auto* p = reinterpret_cast<const uint8_t*>(png.data());
  size_t at = kSignatureSize;
  bool first = true;
  while (true) {
    // A chunk takes at least 12 bytes: 4 each for length, type and CRC. `at` never passes the end,
    // so the subtraction cannot wrap.
    if (png.size() - at < 12) return Status::InvalidArgument("the PNG is cut short");
    const uint32_t length = LoadBE32(p + at);
    const std::string_view type = png.substr(at + 4, 4);
    // Comparing with what remains, rather than adding to `at`, keeps a huge length from
    // overflowing on its way past the check.
    if (length > png.size() - at - 12) {
      return Status::InvalidArgument("the PNG is cut short in its " + std::string(type) +
                                     " chunk");
    }
    const uint32_t stored_crc = LoadBE32(p + at + 8 + length);
    if (crc32(0L, p + at + 4, static_cast<uInt>(4 + length)) != stored_crc) {
      return Status::InvalidArgument("the PNG's " + std::string(type) + " chunk is damaged");
    }
    if (first) {
      // The 13 bytes are two 4-byte sizes and five single-byte fields. Sizes above the int range
      // are clamped, so they stay large instead of turning negative.
      if (type != "IHDR" || length != 13) {
        return Status::InvalidArgument("the PNG does not begin with its header chunk (IHDR)");
      }
      *width = static_cast<int>(std::min<uint32_t>(LoadBE32(p + at + 8), 0x7FFFFFFF));
      *height = static_cast<int>(std::min<uint32_t>(LoadBE32(p + at + 12), 0x7FFFFFFF));
      first = false;
    }
    at += 12 + size_t{length};
    if (type == "IEND") return Status::Ok();
  }
}

}  // namespace lumo
