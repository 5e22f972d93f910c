// Text helpers of the stand-in: UTF-8 and UTF-16 conversion, JSON string literals (both ways),
// Base64, and the wildcard match of resource filters. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::webview2_standin {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// `text` as a JSON string literal, quotes included; control characters as \u00XX.
std::wstring JsonQuote(const std::wstring& text);
// The value of the JSON string literal `json` (surrounding blanks allowed). False when `json`
// is not exactly one string literal.
bool JsonUnquote(const std::wstring& json, std::wstring* text);

std::string Base64Encode(const std::vector<uint8_t>& bytes);

// Whether `text` matches `pattern`, where '*' stands for any run of characters (none
// included); letter case is ignored, as URI schemes and file names on Windows ignore it.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& text);

// Compares names without regard to ASCII letter case (HTTP header names).
bool SameName(const std::wstring& a, const std::wstring& b);

}  // namespace lumo::webview2_standin
