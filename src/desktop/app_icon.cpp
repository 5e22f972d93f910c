/*
 * Recognises an icon file by its content and turns it into a list of pictures. IconPicturesOf
 * checks the file size, sniffs the format and then takes one of three paths: a PNG or an SVG is
 * checked and passed on byte for byte, while an ICO is split into images. Each of those is first
 * read by ReadIcoImage, which validates it and records its layout, and only the best of each size
 * goes on to IcoImageToPng, which relies on those checks and does none itself. Failures come back
 * as a Status whose text is written for the user.
 */
#include "desktop/app_icon.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "archive/pe_icon_group.h"
#include "desktop/png_codec.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace lumo {
namespace {

// Values of the compression field in a bitmap header: plain pixels, and pixels laid out by colour
// masks.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// One image of an ICO file, read as far as choosing it needs: its size and depth, and the checks
// that make its conversion safe.
struct IcoImage {
  // A view into the ICO file, not a copy, so the file's bytes must outlive this struct. The
  // offsets below count from its start.
  std::string_view data;
  bool png = false;
  int width = 0;
  int height = 0;
  int bits = 0;
  // DIB layout, for the conversion.
  bool top_down = false;
  size_t palette_at = 0;
  size_t colors = 0;
  size_t pixels_at = 0;
  size_t xor_stride = 0;
  size_t and_stride = 0;
  bool has_mask = false;

  // The longer side stands for the whole picture: 32 x 16 and 32 x 32 both count as size 32.
  int size() const { return std::max(width, height); }
};

// Counts from one for the reader of the message: index 0 becomes "image 1".
std::string ImageLabel(size_t index) { return "image " + std::to_string(index + 1); }

// Refuses sides below 1, negative ones included, or above kMaxIconSide. ReadIcoImage calls it
// before computing strides and offsets, which keeps those products small.
Status SideProblem(int width, int height) {
  if (width < 1 || height < 1) {
    return Status::InvalidArgument("it has no pixels (" + std::to_string(width) + " x " +
                                   std::to_string(height) + ")");
  }
  if (width > kMaxIconSide || height > kMaxIconSide) {
    return Status::InvalidArgument("it is " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels; an icon has at most " +
                                   std::to_string(kMaxIconSide) + " a side");
  }
  return Status::Ok();
}

// Reads the header of an ICO image (an embedded PNG or a headerless bitmap) and checks that every
// byte the conversion reads lies inside it.
Status ReadIcoImage(std::string_view data, IcoImage* image) {
  image->data = data;
  if (HasPngSignature(data)) {
    image->png = true;
    // A PNG is ranked as 32 bits whatever its real depth, so it ties with the deepest bitmaps when
    // IcoPictures sorts.
    image->bits = 32;
    LUMO_RETURN_IF_ERROR(CheckPng(data, &image->width, &image->height));
    return SideProblem(image->width, image->height);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  // The fields read below end at byte 36, so 40 bytes, the smallest header accepted, cover them
  // all.
  if (data.size() < 40) return Status::InvalidArgument("its bitmap header is cut short");
  const uint32_t header_size = LoadLE32(p);
  if (header_size < 40 || header_size > data.size()) {
    return Status::InvalidArgument("its bitmap header is damaged");
  }
  const auto width = static_cast<int32_t>(LoadLE32(p + 4));
  const auto doubled_height = static_cast<int32_t>(LoadLE32(p + 8));
  const uint16_t bits = LoadLE16(p + 14);
  const uint32_t compression = LoadLE32(p + 16);
  const uint32_t colors_used = LoadLE32(p + 32);
  // An icon bitmap is twice as high as its picture: the colours, then the transparency mask.
  image->top_down = doubled_height < 0;
  image->width = width;
  // std::abs of INT32_MIN overflows, so that value becomes height 0, which SideProblem refuses. A
  // stored height of 64 or -64 gives 32 rows.
  image->height = doubled_height == INT32_MIN ? 0 : std::abs(doubled_height) / 2;
  image->bits = bits;
  LUMO_RETURN_IF_ERROR(SideProblem(image->width, image->height));
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return Status::InvalidArgument("its bitmap has " + std::to_string(bits) +
                                   " bits a pixel, which is not read");
  }
  size_t masks_size = 0;
  if (compression == kBiBitfields && bits == 32) {
    // Only the usual layout (blue, green, red, alpha bytes) is read.
    const size_t masks_at = 40;
    if (data.size() < masks_at + 12) return Status::InvalidArgument("its bitmap header is cut short");
    if (LoadLE32(p + masks_at) != 0x00FF0000 || LoadLE32(p + masks_at + 4) != 0x0000FF00 ||
        LoadLE32(p + masks_at + 8) != 0x000000FF) {
      return Status::InvalidArgument("its bitmap has colour masks that are not read");
    }
    // With a 40-byte header the three masks follow it and push the palette and pixels 12 bytes on.
    // A longer header already contains them at the same offset, so nothing is added.
    if (header_size == 40) masks_size = 12;
  } else if (compression != kBiRgb) {
    return Status::InvalidArgument("its bitmap is compressed, which is not read");
  }
  image->palette_at = header_size + masks_size;
  const size_t full_palette = bits <= 8 ? size_t{1} << bits : 0;
  // Zero means the full palette, 16 entries at 4 bits. A larger count than the depth can index is
  // cut down: 300 at 8 bits becomes 256.
  image->colors = colors_used != 0 ? std::min<size_t>(colors_used, full_palette) : full_palette;
  image->pixels_at = image->palette_at + 4 * image->colors;
  const size_t width_bits = static_cast<size_t>(image->width) * bits;
  // Rows are padded to whole 4-byte units. A width of 17 at 24 bits is 408 bits, or 51 bytes, and
  // (408 + 31) / 32 * 4 gives 52. The mask below follows the same rule at one bit a pixel.
  image->xor_stride = (width_bits + 31) / 32 * 4;
  image->and_stride = (static_cast<size_t>(image->width) + 31) / 32 * 4;
  const size_t rows = static_cast<size_t>(image->height);
  const size_t mask_at = image->pixels_at + image->xor_stride * rows;
  // Covers the palette and all colour rows at once, since they lie before mask_at. It also keeps
  // the subtraction below from wrapping around. For example, 32 x 32 at 32 bits with a 40-byte
  // header needs 40 + 128 * 32 = 4136 bytes, and 4 * 32 = 128 more for a mask.
  if (mask_at > data.size()) return Status::InvalidArgument("its bitmap is cut short");
  // Some writers leave the mask out when the alpha channel says everything; then all is opaque.
  image->has_mask = data.size() - mask_at >= image->and_stride * rows;
  return Status::Ok();
}

// Converts an image that ReadIcoImage accepted; the offsets are used unchecked. The first pass
// fills the colours and any alpha, and a second one replaces the alpha from the mask when the
// pixels carry none.
std::string IcoImageToPng(const IcoImage& image) {
  if (image.png) return std::string(image.data);
  const auto* p = reinterpret_cast<const uint8_t*>(image.data.data());
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  // Read only when has_mask is set; otherwise fewer bytes than a full mask follow this position.
  const uint8_t* mask = p + image.pixels_at + image.xor_stride * height;
  std::vector<uint8_t> rgba(width * height * 4);
  bool any_alpha = false;
  for (size_t y = 0; y < height; ++y) {
    const size_t row = image.top_down ? y : height - 1 - y;  // bitmaps are stored bottom-up
    const uint8_t* pixels = p + image.pixels_at + row * image.xor_stride;
    for (size_t x = 0; x < width; ++x) {
      uint8_t* out = &rgba[(y * width + x) * 4];
      uint8_t blue = 0, green = 0, red = 0, alpha = 255;
      if (image.bits >= 24) {
        const uint8_t* px = pixels + x * (image.bits / 8);
        blue = px[0];
        green = px[1];
        red = px[2];
        if (image.bits == 32) {
          alpha = px[3];
          any_alpha = any_alpha || alpha != 0;
        }
      } else {
        const size_t bit = x * image.bits;
        // Pixels are packed from the high bits down. At 4 bits, x = 2 is bit 8, so byte 1 shifted
        // by 4, the high half; x = 3 is bit 12, so byte 1 shifted by 0, the low half.
        const unsigned shift = 8 - image.bits - static_cast<unsigned>(bit % 8);
        const size_t index = (pixels[bit / 8] >> shift) & ((1u << image.bits) - 1);
        // A shortened palette may lack this index. The pixel then stays black instead of being
        // read from bytes beyond the palette.
        if (index < image.colors) {
          const uint8_t* colour = p + image.palette_at + 4 * index;
          blue = colour[0];
          green = colour[1];
          red = colour[2];
        }
      }
      out[0] = red;
      out[1] = green;
      out[2] = blue;
      out[3] = alpha;
    }
  }
  // Without an alpha channel (or with one left all zero, as old writers do) the mask decides.
  if (image.bits < 32 || !any_alpha) {
    for (size_t y = 0; y < height; ++y) {
      const size_t row = image.top_down ? y : height - 1 - y;
      for (size_t x = 0; x < width; ++x) {
        // A set mask bit means transparent, with the leftmost pixel in the high bit: x = 10 is
        // byte 1, shifted by 5. Without a mask every pixel becomes opaque.
        const bool transparent =
            image.has_mask && (mask[row * image.and_stride + x / 8] >> (7 - x % 8)) & 1;
        rgba[(y * width + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return EncodePng(image.width, image.height, rgba);
}

// Appends one PNG picture for each distinct size, smallest first. Damaged images are skipped as
// long as another can be read; if none can, the first failure is returned and nothing is appended.
Status IcoPictures(std::string_view file, std::vector<IconPicture>* pictures) {
  // Must come first: the directory reads below have no bounds checks of their own.
  const std::string problem = IconFileProblem(file);
  if (!problem.empty()) return Status::InvalidArgument("the ICO file is invalid: " + problem);
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  const size_t count = LoadLE16(p + 4);
  std::vector<IcoImage> readable;
  Status first_failure;
  for (size_t i = 0; i < count; ++i) {
    // The directory has a 6-byte header and 16-byte entries, so the third entry starts at 38. Only
    // the length (at 8) and the offset (at 12) are used; size and depth come from the image
    // itself.
    const uint8_t* entry = p + 6 + 16 * i;
    IcoImage image;
    Status st = ReadIcoImage(file.substr(LoadLE32(entry + 12), LoadLE32(entry + 8)), &image);
    if (st.ok()) {
      readable.push_back(image);
    } else if (first_failure.ok()) {
      first_failure = Status::InvalidArgument(ImageLabel(i) + " of the ICO file cannot be read: " +
                                              st.message());
    }
  }
  if (readable.empty()) return first_failure;
  // Of each size, the image with the most colours; a PNG before a bitmap of the same depth.
  std::stable_sort(readable.begin(), readable.end(), [](const IcoImage& a, const IcoImage& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    if (a.bits != b.bits) return a.bits > b.bits;
    return a.png && !b.png;
  });
  for (size_t i = 0; i < readable.size(); ++i) {
    // Sorting put equal sizes side by side with the best one first, so the rest of each group is
    // dropped before any conversion work.
    if (i > 0 && readable[i].size() == readable[i - 1].size()) continue;
    pictures->push_back({IconPicture::Format::kPng, readable[i].size(), IcoImageToPng(readable[i])});
  }
  return Status::Ok();
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                              text[at] == '\n')) {
    ++at;
  }
  return at;
}

// Where the root element of an XML text begins (at its '<'), past the byte-order mark, the XML
// declaration, comments, processing instructions and the document type; npos when the text
// ends or holds something else first.
size_t RootElementStart(std::string_view text) {
  // Each pass steps over one piece of markup. An svg tag inside a leading comment is therefore not
  // mistaken for the root, and every pass moves forward, so the loop ends.
  size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (true) {
    at = SkipBlanks(text, at);
    if (at >= text.size() || text[at] != '<') return std::string_view::npos;
    const std::string_view rest = text.substr(at);
    size_t end;
    if (rest.substr(0, 4) == "<!--") {
      end = rest.find("-->");
      if (end != std::string_view::npos) end += 3;
    } else if (rest.substr(0, 2) == "<?") {
      end = rest.find("?>");
      if (end != std::string_view::npos) end += 2;
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      // An internal subset in brackets may hold '>' of its own.
      const size_t bracket = rest.find('[');
      const size_t close = rest.find('>');
      // In <!DOCTYPE svg [<!ENTITY a "b">]> the first '>' belongs to the entity, so the search
      // goes on from the bracket to "]>". A bracket after the first '>' is not part of the
      // document type.
      end = bracket != std::string_view::npos && bracket < close ? rest.find("]>", bracket)
                                                                  : close;
      if (end != std::string_view::npos) end += rest[end] == ']' ? 2 : 1;
    } else {
      return at;
    }
    if (end == std::string_view::npos) return std::string_view::npos;
    at += end;
  }
}

// The name of the element whose start tag begins at text[at] ('<').
std::string_view ElementName(std::string_view text, size_t at) {
  const size_t start = at + 1;
  size_t end = start;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
         text[end] != '\n' && text[end] != '>' && text[end] != '/') {
    ++end;
  }
  return text.substr(start, end - start);
}

bool IsSvgName(std::string_view name) {
  // Any non-empty prefix is taken, as in "s:svg"; the length test refuses a bare ":svg".
  return name == "svg" || (name.size() > 4 && name.substr(name.size() - 4) == ":svg");
}

// Needs a text that SniffIconFormat found to be SVG, so that a root element exists. This is a
// search for the root's end, not an XML parse.
Status CheckSvg(std::string_view text) {
  // A zero byte is valid UTF-8, so it needs a test of its own.
  if (text.find('\0') != std::string_view::npos || !IsValidUtf8(text)) {
    return Status::InvalidArgument("the SVG is not UTF-8 text");
  }
  const size_t root = RootElementStart(text);
  const std::string_view name = ElementName(text, root);
  // The root ends the document: either it closes itself or its end tag comes last.
  const size_t tag_end = text.find('>', root);
  const bool self_closed = tag_end != std::string_view::npos && text[tag_end - 1] == '/';
  // The end tag is looked for under the same prefixed name, so <s:svg> needs </s:svg.
  if (!self_closed && text.rfind("</" + std::string(name)) == std::string_view::npos) {
    return Status::InvalidArgument("the SVG is cut short: its <" + std::string(name) +
                                   "> element is never closed");
  }
  return Status::Ok();
}

// What an icon file of another kind is, for the message that refuses it; "" when unknown.
std::string KindOfNonIcon(std::string_view bytes) {
  const auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\xFF\xD8\xFF")) return "a JPEG image";
  if (starts("GIF87a") || starts("GIF89a")) return "a GIF image";
  if (starts("BM")) return "a BMP image";
  if (starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "a WebP image";
  // The length is given because the literal holds zero bytes; without it the view would end at the
  // first one and be empty, and every file would match.
  if (starts(std::string_view("\x00\x00\x02\x00", 4))) return "a cursor file";
  if (starts("\x1F\x8B")) return "compressed (an .svgz is taken unpacked, as .svg)";
  if (starts("MZ")) return "an executable";
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
  // escape.
  if (starts("\x7F" "ELF")) return "an executable";
  return "";
}

}  // namespace

// Goes by the bytes alone, never by a file name. The two binary signatures are tried before the
// text is scanned for a root element.
IconFormat SniffIconFormat(std::string_view bytes) {
  if (HasPngSignature(bytes)) return IconFormat::kPng;
  if (bytes.substr(0, 4) == std::string_view("\x00\x00\x01\x00", 4)) return IconFormat::kIco;
  const size_t root = RootElementStart(bytes);
  if (root != std::string_view::npos && IsSvgName(ElementName(bytes, root))) {
    return IconFormat::kSvg;
  }
  return IconFormat::kUnknown;
}

std::string_view IconFileExtension(IconFormat format) {
  // Having no default case lets a compiler warn when a new format is added but not handled here.
  switch (format) {
    case IconFormat::kPng: return "png";
    case IconFormat::kIco: return "ico";
    case IconFormat::kSvg: return "svg";
    case IconFormat::kUnknown: break;
  }
  return "";
}

std::string IconEntryName(IconFormat format) {
  return "lumo-icon." + std::string(IconFileExtension(format));
}

// Replaces the contents of pictures, and leaves it empty on failure. The messages start with "it",
// so the caller can name the file in front of them.
Status IconPicturesOf(std::string_view icon_file, std::vector<IconPicture>* pictures) {
  pictures->clear();
  if (icon_file.size() > kMaxAppIconFileSize) {
    return Status::InvalidArgument("it has " + std::to_string(icon_file.size()) +
                                   " bytes; an icon file has at most " +
                                   std::to_string(kMaxAppIconFileSize));
  }
  switch (SniffIconFormat(icon_file)) {
    case IconFormat::kPng: {
      int width = 0, height = 0;
      LUMO_RETURN_IF_ERROR(CheckPng(icon_file, &width, &height));
      LUMO_RETURN_IF_ERROR(SideProblem(width, height));
      // The original bytes are kept, with no decoding and re-encoding, and the longer side is
      // recorded as the size.
      pictures->push_back({IconPicture::Format::kPng, std::max(width, height), std::string(icon_file)});
      return Status::Ok();
    }
    case IconFormat::kIco:
      return IcoPictures(icon_file, pictures);
    case IconFormat::kSvg:
      LUMO_RETURN_IF_ERROR(CheckSvg(icon_file));
      // Size 0 goes with an SVG, which has no pixel size of its own here.
      pictures->push_back({IconPicture::Format::kSvg, 0, std::string(icon_file)});
      return Status::Ok();
    case IconFormat::kUnknown:
      break;
  }
  // Reached only for an unrecognised file. The messages go from the most specific to the general
  // one, and a known foreign kind is named.
  if (icon_file.empty()) return Status::InvalidArgument("it is empty");
  const std::string kind = KindOfNonIcon(icon_file);
  if (kind.empty()) return Status::InvalidArgument("it is not a PNG, an ICO or an SVG image");
  return Status::InvalidArgument("it is " + kind + "; an icon must be a PNG, an ICO or an SVG image");
}

}  // namespace lumo
