#include "settings/text_decoding.h"

#include <cstddef>
#include <cstdint>

#include "port/os/os_locale.h"
#include "util/utf8.h"

namespace lumo {

namespace {

bool HasPrefix(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

// `bytes` (the mark already removed) as UTF-16 code units in the given byte order.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t units = bytes.size() / 2;
  auto unit_at = [&](size_t i) -> char16_t {
    const auto b0 = static_cast<uint8_t>(bytes[2 * i]);
    const auto b1 = static_cast<uint8_t>(bytes[2 * i + 1]);
    return static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  };
  for (size_t i = 0; i < units; ++i) {
    const char16_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00), &out);
        ++i;
        continue;
      }
    }
    // A lone surrogate has no UTF-8 form; replacing it keeps the result valid UTF-8.
    AppendUtf8(u >= 0xD800 && u <= 0xDFFF ? kReplacementChar : char32_t{u}, &out);
  }
  // Half a code unit at the end is damage, shown rather than silently dropped.
  if (bytes.size() % 2 != 0) AppendUtf8(kReplacementChar, &out);
  return out;
}

}  // namespace

std::string DecodeText(std::string_view bytes) {
  if (HasPrefix(bytes, "\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (HasPrefix(bytes, "\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), /*big_endian=*/false);
  if (HasPrefix(bytes, "\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), /*big_endian=*/true);
  // Text that reads as UTF-8 is UTF-8 whatever the ANSI code page: a file saved as UTF-8
  // without a mark (as editors save by default) must read the same on every system the package
  // runs on. ASCII reads the same either way.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

std::string AnsiToUtf8(std::string_view bytes) { return os::AnsiToUtf8(bytes); }

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace lumo
