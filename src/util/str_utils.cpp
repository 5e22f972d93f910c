/*
 * Escapes, splits, searches, formats and parses short texts. State kept between calls is limited
 * to the random generator, guarded by its mutex, and the process-wide MimeTable. The escaping
 * functions are layered: QuoteArguments runs QuoteJavascript first, and both come down to
 * ReplaceAll. Splitting is done in ExplodeStrings, which the JavaScript array builder and the URL
 * query parser call before they treat each piece. Work on whole characters goes through the UTF-8
 * helpers, while replacing and splitting compare plain bytes.
 */
#include "util/str_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <system_error>

#include "util/ascii.h"
#include "util/mime_table.h"
#include "util/path_rules.h"
#include "util/utf8.h"

namespace lumo {
namespace {

// ---- ASCII helpers -----------------------------------------------------------------------------

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Works in one pass from left to right and resumes after each match, so inserted text is never
// matched again. `from` must not be empty: it would be found at every position without moving
// `start`, and the loop would not end.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  for (size_t pos; (pos = text.find(from, start)) != std::string_view::npos;
       start = pos + from.size()) {
    result.append(text, start, pos - start);
    result.append(to);
  }
  result.append(text, start, std::string_view::npos);
  return result;
}

// Trims characters up to and including the blank (all control characters) from both ends.
std::string_view TrimControlAndBlank(std::string_view text) {
  // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would otherwise
  // be negative, compare below the blank and be cut off.
  const auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two-character JSON escape of `c`, or nullptr when it has none.
const char* ShortEscape(char32_t c) {
  static constexpr struct {
    char32_t c;
    const char* escape;
  } kEscapes[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'/', "\\/"},  {'\b', "\\b"},
                  {'\t', "\\t"}, {'\n', "\\n"},  {'\f', "\\f"}, {'\r', "\\r"}};
  for (const auto& e : kEscapes) {
    if (e.c == c) return e.escape;
  }
  return nullptr;
}

// ---- Searching ---------------------------------------------------------------------------------

// Simple case folding for the scripts users of European languages type; a full Unicode table is
// not worth its size for this helper.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1, not the multiplication sign
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: upper and lower case alternate
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    // Upper case is even in these two stretches, so 0x100 becomes 0x101 and 0x101 stays.
    if ((c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : c + 1;
    return (c & 1) ? c + 1 : c;  // 0x139..0x148 and 0x179..0x17E: upper case is odd
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c == 0x3C2) return 0x3C3;                                 // final sigma
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

bool IsWordChar(char32_t c) {
  return c > 0x7F || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---- Numbers -----------------------------------------------------------------------------------

// Up to 15 significant digits; fixed notation for 1E-5 <= |v| < 1E15, else mantissa and "E".
std::string FloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  char buf[64];
  // Rounding to 15 digits happens here, so the exponent read below belongs to the rounded value:
  // 9.999999999999999 is written as 1.00000000000000e+01 and comes out as 10.
  std::snprintf(buf, sizeof(buf), "%.14e", v);
  // Read the digits and exponent without relying on the locale's decimal point.
  bool negative = false;
  std::string digits;
  const char* p = buf;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (IsAsciiDigit(*p)) digits.push_back(*p);
  }
  int exponent = 0;
  if (*p != '\0') exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      // The point belongs after exponent + 1 digits. 12.5 arrives as digits 125 and exponent 1,
      // giving 12, a point and 5; 1500 arrives as 15 and exponent 3, so two zeros fill up to 4
      // digits and no point is written.
      const size_t int_digits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_digits) {
        out += digits;
        out.append(int_digits - digits.size(), '0');
      } else {
        out.append(digits, 0, int_digits);
        out += '.';
        out.append(digits, int_digits, std::string::npos);
      }
    } else {
      out += "0.";
      // 0.00125 has digits 125 and exponent -3, so two zeros go between the point and the digits.
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

// Parses a run of ASCII digits as an int32_t.
Status ParseInt32(std::string_view digits, const char* what, int32_t* value) {
  // Leading zeros are dropped before the length test, so 0000000000640 still parses as 640. The
  // caller must pass only digits; they are not checked again.
  std::string_view significant = digits;
  while (significant.size() > 1 && significant.front() == '0') significant.remove_prefix(1);
  uint64_t n = 0;
  // Ten digits are enough for 2147483647, and their largest value, 9999999999, cannot overflow the
  // 64-bit sum; the comparison below then rejects 2147483648 and up.
  bool fits = significant.size() <= 10;
  if (fits) {
    for (char c : significant) n = n * 10 + static_cast<uint64_t>(c - '0');
    fits = n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  }
  if (!fits) {
    std::string shown(digits.substr(0, 32));
    if (digits.size() > 32) shown += "...";
    return Status::InvalidArgument(std::string("Resolution ") + what + " " + shown +
                                   " is too large for a 32-bit integer");
  }
  *value = static_cast<int32_t>(n);
  return Status::Ok();
}

// ---- Paths -------------------------------------------------------------------------------------

// Offset where the file-name part of `path` starts; on Windows a drive's ":" also ends the folder.
size_t FileNameStart(std::string_view path) {
  // Scans from the end and returns the offset just after the last separator, so the folder part
  // keeps it: /a/b.txt gives 3. A path ending in a separator gives its own length, hence an empty
  // name.
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (kNativePathRules == PathRules::kWindows && c == ':') return i;
    if (IsPathSeparator(c)) return i;
  }
  return 0;
}

bool DirectoryExists(const std::string& utf8_path) {
  if (utf8_path.empty()) return false;
  // Built from UTF-8 explicitly: a narrow string would be read in the ANSI code page on Windows.
  const std::u8string u8(utf8_path.begin(), utf8_path.end());
  // The error_code overload makes a missing or unreadable folder come back as false instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(u8), ec);
}

// ---- Random ------------------------------------------------------------------------------------

std::mutex& RandomMutex() {
  static std::mutex mutex;
  return mutex;
}

// The language guards only the construction of the static; drawing numbers changes the generator,
// so callers must hold RandomMutex while they use it.
std::mt19937& RandomGenerator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

}  // namespace

std::string StrUtils::StringToJsonString(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  const auto append_u = [&out](char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  };
  for (size_t pos = 0; pos < value.size();) {
    const char32_t c = NextCodePoint(value, &pos);
    if (const char* escape = ShortEscape(c)) {
      out += escape;
      continue;
    }
    if (c < 0x20 || (c > 0x7F && c < 0x10000)) {
      append_u(c);
    } else if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      append_u(0xD800 + (v >> 10));
      append_u(0xDC00 + (v & 0x3FF));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string StrUtils::GetFileMIMEType(std::string_view file_name) {
  return MimeTable::Instance().GetFileType(file_name);
}

std::vector<std::string> StrUtils::ExplodeStrings(std::string_view separator,
                                                  std::string_view value) {
  std::vector<std::string> result;
  // An empty separator would be found at `start` again and again without advancing the loop, so it
  // is answered here.
  if (separator.empty()) {
    result.emplace_back(value);
    return result;
  }
  size_t start = 0;
  for (size_t pos; (pos = value.find(separator, start)) != std::string_view::npos;
       start = pos + separator.size()) {
    result.emplace_back(value.substr(start, pos - start));
  }
  result.emplace_back(value.substr(start));
  return result;
}

std::string StrUtils::ImplodeStrings(std::string_view separator,
                                     const std::vector<std::string>& array_string) {
  std::string result;
  for (size_t i = 0; i < array_string.size(); ++i) {
    if (i > 0) result.append(separator);
    result += array_string[i];
  }
  return result;
}

std::string StrUtils::GetJavascriptArrayFromMultilineString(std::string_view value) {
  std::string result;
  bool first = true;
  for (const std::string& line : ExplodeStrings("\n", value)) {
    // Only lines empty as split are skipped: a line of blanks still gives an (empty) element.
    if (line.empty()) continue;
    if (!first) result += ", ";
    first = false;
    result += '"';
    // Trimming removes the carriage return that splitting at line feeds leaves behind on CRLF
    // text.
    result += QuoteJavascript(TrimControlAndBlank(line));
    result += '"';
  }
  return result;
}

std::string StrUtils::QuoteJavascript(std::string_view value) {
  return ReplaceAll(ReplaceAll(value, "'", "\\x27"), "\"", "\\x22");
}

std::string StrUtils::UnquoteJavascript(std::string_view value) {
  return ReplaceAll(ReplaceAll(value, "\\x27", "'"), "\\x22", "\"");
}

// The JavaScript escapes hold no colon or bar, so the later passes leave them whole: a:'b' becomes
// a\x3a\x27b\x27.
std::string StrUtils::QuoteArguments(std::string_view value) {
  return ReplaceAll(ReplaceAll(QuoteJavascript(value), ":", "\\x3a"), "|", "\\x7c");
}

std::string StrUtils::UnquoteArguments(std::string_view value) {
  return ReplaceAll(ReplaceAll(UnquoteJavascript(value), "\\x3a", ":"), "\\x7c", "|");
}

bool StrUtils::FilePathIsHttpUrl(std::string_view path) {
  return StartsWithIgnoringAsciiCase(path, "http://") ||
         StartsWithIgnoringAsciiCase(path, "https://");
}

bool StrUtils::FilePathIsAppRelative(std::string_view path) {
  return StartsWithIgnoringAsciiCase(path, "app/files/");
}

bool StrUtils::FilePathIsPluginRelative(std::string_view path) {
  return StartsWithIgnoringAsciiCase(path, "app/plugins/");
}

std::string StrUtils::GetRandomString(int length, std::string_view char_sequence) {
  std::string result;
  if (length <= 0 || char_sequence.empty()) return result;
  // Decoded to code points so that a multi-byte character is drawn whole. A character listed twice
  // is drawn twice as often.
  const std::u32string chars = DecodeUtf8(char_sequence);
  // The range includes both ends; the early return for an empty sequence keeps size() - 1 from
  // wrapping around.
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
  std::lock_guard<std::mutex> lock(RandomMutex());
  for (int i = 0; i < length; ++i) AppendUtf8(chars[pick(RandomGenerator())], &result);
  return result;
}

std::string StrUtils::GetControlRandomSuffix(std::string_view name) {
  std::string result(name);
  result += '-';
  result += GetRandomString(10, "abcdefghijklmnopqrstuvwxyz1234567890");
  return result;
}

std::string StrUtils::AddLeadingZeroes(int number, int length) {
  const int64_t n = number;  // widened so that the magnitude of INT_MIN fits
  std::string digits = std::to_string(n < 0 ? -n : n);
  // The sign is added last and not counted: -7 with length 3 becomes 007, then -007. Testing
  // length > 0 first keeps a negative length from turning into a huge size_t.
  if (length > 0 && static_cast<size_t>(length) > digits.size()) {
    digits.insert(0, static_cast<size_t>(length) - digits.size(), '0');
  }
  return n < 0 ? "-" + digits : digits;
}

std::string StrUtils::RepeatString(std::string_view value, int count) {
  std::string result;
  if (count <= 0 || value.empty()) return result;
  // Dividing avoids an overflow in the product. A result that would be too long only skips the
  // reservation here; append then raises the error itself.
  if (value.size() <= result.max_size() / static_cast<size_t>(count)) {
    result.reserve(value.size() * static_cast<size_t>(count));
  }
  for (int i = 0; i < count; ++i) result.append(value);
  return result;
}

std::string StrUtils::Capitalize(std::string_view value) {
  std::string result(value);
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') {
    result[0] = static_cast<char>(result[0] - 'a' + 'A');
  }
  return result;
}

bool StrUtils::SubStringExists(std::string_view a_string, std::string_view a_sub_string,
                               const StringSearchOptions& options) {
  std::u32string text = DecodeUtf8(a_string);
  std::u32string sub = DecodeUtf8(a_sub_string);
  // An empty search text must be refused here, as std::search would report it found at the start.
  if (sub.empty() || sub.size() > text.size()) return false;
  if (!options.match_case) {
    std::transform(text.begin(), text.end(), text.begin(), FoldCase);
    std::transform(sub.begin(), sub.end(), sub.begin(), FoldCase);
  }
  // Folding keeps letters letters, so word boundaries can be judged on the folded text.
  for (auto it = text.begin();
       (it = std::search(it, text.end(), sub.begin(), sub.end())) != text.end(); ++it) {
    if (!options.whole_word) return true;
    const auto after = it + static_cast<std::ptrdiff_t>(sub.size());
    // A hit inside a word does not end the search. For cat in "concat cat" the hit at 3 follows an
    // n and is passed over; the loop steps one character on and accepts the hit at 7, between a
    // blank and the end.
    const bool word_before = it != text.begin() && IsWordChar(*(it - 1));
    const bool word_after = after != text.end() && IsWordChar(*after);
    if (!word_before && !word_after) return true;
  }
  return false;
}

std::string StrUtils::OleVarToStr(const OleVariant& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return FloatToText(*d);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  return std::string();  // empty or null
}

Status StrUtils::StrToResolution(std::string_view value, int32_t* width, int32_t* height) {
  *width = -1;
  *height = -1;
  const size_t n = value.size();
  size_t i = 0;
  while (i < n) {
    if (!IsAsciiDigit(value[i])) {
      ++i;
      continue;
    }
    // A match starting inside this run of digits would end the first number at the same place,
    // so each run is tried once, from its start (the leftmost match).
    size_t j = i;
    while (j < n && IsAsciiDigit(value[j])) ++j;
    // Needs a digit right after the x, so 12x and 12xy are no match. In "v2 640x480" the run 2
    // fails this test and the scan goes on to 640.
    if (j + 1 < n && value[j] == 'x' && IsAsciiDigit(value[j + 1])) {
      size_t k = j + 1;
      while (k < n && IsAsciiDigit(value[k])) ++k;
      // Both numbers go to locals first, since either macro may return early and the outputs must
      // then still be -1.
      int32_t w = 0, h = 0;
      LUMO_RETURN_IF_ERROR(ParseInt32(value.substr(i, j - i), "width", &w));
      LUMO_RETURN_IF_ERROR(ParseInt32(value.substr(j + 1, k - j - 1), "height", &h));
      *width = w;
      *height = h;
      return Status::Ok();
    }
    i = j;
  }
  return Status::Ok();
}

std::vector<std::string> StrUtils::GetUrlArguments(std::string_view url) {
  std::vector<std::string> arguments;
  url = url.substr(0, url.find('#'));  // a "?" inside the fragment starts no query
  const size_t question = url.find('?');
  if (question == std::string_view::npos || question + 1 == url.size()) return arguments;
  // Splitting comes before decoding, so an escaped ampersand stays inside its item: a%26b is one
  // item, a&b.
  for (const std::string& item : ExplodeStrings("&", url.substr(question + 1))) {
    std::string bytes;
    bytes.reserve(item.size());
    for (size_t i = 0; i < item.size(); ++i) {
      const char c = item[i];
      if (c == '+') {
        bytes.push_back(' ');
      } else if (c == '%' && i + 2 < item.size() && HexValue(item[i + 1]) >= 0 &&
                 HexValue(item[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(HexValue(item[i + 1]) * 16 + HexValue(item[i + 2])));
        i += 2;
      } else {
        bytes.push_back(c);
      }
    }
    // Validity is judged only on the complete item, because one character may be spread over
    // several escapes, as U+00E9 is over %C3%A9.
    arguments.push_back(ToValidUtf8(bytes));
  }
  return arguments;
}

std::string StrUtils::GetCorvaneCacheDir(std::string_view app_file_path, std::string_view suffix,
                                         std::string_view temp_cache,
                                         std::string_view default_dir) {
  std::string sub_folder;
  std::string base;
  if (!app_file_path.empty()) {
    const size_t name_start = FileNameStart(app_file_path);
    std::string_view name = app_file_path.substr(name_start);
    // Cuts at the last dot: with the suffix _x, /opt/a.b.exe leads to the sub-folder a.b_x and the
    // base /opt/.
    name = name.substr(0, name.rfind('.'));  // npos keeps the whole name
    sub_folder = WithTrailingDelimiter(std::string(name) + std::string(suffix));
    base = std::string(app_file_path.substr(0, name_start));
  } else {
    sub_folder = WithTrailingDelimiter(std::string(temp_cache));
  }
  // `base` keeps its closing separator, so it can be joined directly. It is empty when no
  // application path was given or the path has no folder part; DirectoryExists then answers false,
  // which leads to `default_dir`.
  if (DirectoryExists(base)) return base + sub_folder;
  return WithTrailingDelimiter(std::string(default_dir)) + sub_folder;
}

}  // namespace lumo
