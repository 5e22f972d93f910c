// ASCII letter case: lowering and raising the letters A to Z, and comparing texts without regard
// to their case. Every other character, including the bytes of UTF-8 sequences and code units
// above 0x7F, is left as it is and compared exactly: these are the rules of file extensions, URI
// schemes, header and entry names, which no locale may change (std::tolower may).
// Header only, no state; any thread.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace lumo {

// `c` with A to Z made a to z; any character type (char, char16_t, char32_t, wchar_t).
template <typename Char>
requires std::integral<Char>
constexpr Char LowerAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// `c` with a to z made A to Z.
template <typename Char>
requires std::integral<Char>
constexpr Char UpperAscii(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

// `text` with A to Z made a to z.
inline std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = LowerAscii(c);
  return lowered;
}

namespace ascii_internal {

template <typename Char>
constexpr bool SameIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace ascii_internal

// Whether `a` and `b` are equal once A to Z are made a to z.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return ascii_internal::SameIgnoringCase(a, b);
}
constexpr bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return ascii_internal::SameIgnoringCase(a, b);
}

// Whether `text` begins with `prefix`, A to Z and a to z counting as the same letter.
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace lumo
