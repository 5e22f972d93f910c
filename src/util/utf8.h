// UTF-8 reading and writing shared by the text code: decoding code points
// (ill-formed bytes read as U+FFFD, one per maximal ill-formed subpart, so a
// bad byte never swallows the characters after it) and encoding them.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[*pos] and moves *pos past it; *pos must be below text.size().
char32_t NextCodePoint(std::string_view text, size_t* pos);

void AppendUtf8(char32_t cp, std::string* out);

std::u32string DecodeUtf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view text);

}  // namespace lumo
