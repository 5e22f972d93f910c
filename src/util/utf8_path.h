// Conversions between UTF-8 strings, the text form used across the code base,
// and std::filesystem paths, whose native form is UTF-16 on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace lumo {

inline std::filesystem::path PathFromUtf8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::string GenericPathToUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace lumo
