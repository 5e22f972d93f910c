// The stand-in's text helpers.
#include "port/win32/webview2/standin/standin_text.h"

#include <windows.h>

#include <cwctype>

namespace lumo::webview2_standin {

// Converts and compares text without keeping any state between calls. The UTF-8 converters call
// the Windows API twice, first for the size and then for the data. JsonQuote and JsonUnquote are
// inverses for string literals, with the reader accepting more escapes than the writer produces.
// The two name comparisons fold letter case one character at a time, so neither needs a lowered
// copy.
std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string result(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n,
                      nullptr, nullptr);
  return result;
}

std::wstring FromUtf8(const std::string& text) {
  // The API treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // With an explicit length the count includes no terminator, and nulls inside the text are kept.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
  return result;
}

std::wstring JsonQuote(const std::wstring& text) {
  std::wstring json = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"':
        json += L"\\\"";
        break;
      case L'\\':
        json += L"\\\\";
        break;
      case L'\n':
        json += L"\\n";
        break;
      case L'\r':
        json += L"\\r";
        break;
      case L'\t':
        json += L"\\t";
        break;
      case L'\b':
        json += L"\\b";
        break;
      case L'\f':
        json += L"\\f";
        break;
      default:
        if (c < 0x20) {
          wchar_t escape[8];
          swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
          json += escape;
        } else {
          json += c;
        }
    }
  }
  return json + L"\"";
}

// Writes the result only on success, so a false return leaves the caller's string untouched.
bool JsonUnquote(const std::wstring& json, std::wstring* text) {
  size_t begin = json.find_first_not_of(L" \t\r\n");
  size_t end = json.find_last_not_of(L" \t\r\n");
  // The end == begin test rejects a lone quote, which would otherwise serve as both the opening
  // and the closing one.
  if (begin == std::wstring::npos || end == begin || json[begin] != L'"' || json[end] != L'"') {
    return false;
  }
  std::wstring result;
  for (size_t i = begin + 1; i < end; ++i) {
    wchar_t c = json[i];
    if (c == L'"' || c < 0x20) return false;
    if (c != L'\\') {
      result += c;
      continue;
    }
    // The closing quote cannot also be the escaped character: a literal whose last inner character
    // is a single backslash fails here.
    if (++i >= end) return false;
    switch (json[i]) {
      case L'"':
        result += L'"';
        break;
      case L'\\':
        result += L'\\';
        break;
      case L'/':
        result += L'/';
        break;
      case L'b':
        result += L'\b';
        break;
      case L'f':
        result += L'\f';
        break;
      case L'n':
        result += L'\n';
        break;
      case L'r':
        result += L'\r';
        break;
      case L't':
        result += L'\t';
        break;
      case L'u': {
        // With i on the u, the digits sit at i + 1 to i + 4 and must all come before the closing
        // quote.
        if (i + 4 >= end) return false;
        unsigned value = 0;
        for (int k = 1; k <= 4; ++k) {
          wchar_t h = json[i + k];
          if (!std::iswxdigit(h)) return false;
          // Builds the value digit by digit: 0041 goes 0, 0, 4, 65, which is the letter A.
          value = value * 16 + (h <= L'9' ? h - L'0' : (std::towlower(h) - L'a' + 10));
        }
        // One UTF-16 unit per escape, so a character outside the basic plane arrives as two
        // escapes and its surrogate halves join up in order.
        result += static_cast<wchar_t>(value);
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  *text = result;
  return true;
}

std::string Base64Encode(const std::vector<uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string result;
  // The exact final length, as each started group of three bytes gives four characters: 4 bytes
  // give 6 / 3 * 4 = 8.
  result.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    result += kAlphabet[(group >> 18) & 63];
    result += kAlphabet[(group >> 12) & 63];
    // Padding replaces the characters that have no input byte: the single byte 0x4D gives indexes
    // 19 and 16, so TQ==.
    result += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    result += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return result;
}

bool WildcardMatch(const std::wstring& pattern, const std::wstring& text) {
  // Greedy match with backtracking to the last '*'.
  size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      // First lets the star match nothing, and remembers where to retry.
      star = p++;
      resume = t;
    } else if (p < pattern.size() && std::towlower(pattern[p]) == std::towlower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      // Lets the last star swallow one more character. For *ab against aab, the try at 0 fails on
      // the second a, and the retry at 1 matches.
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The text is used up, so any pattern left besides stars means no match.
  return p == pattern.size();
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

}  // namespace lumo::webview2_standin
