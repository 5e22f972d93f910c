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
// Whether `text` holds no ill-formed sequence (ToValidUtf8 would leave it as it is).
bool IsValidUtf8(std::string_view text);

// UTF-16 (as Windows resources and the wide API hold text) to UTF-8 and back; an unpaired
// surrogate reads as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace lumo
