// Fuzz target of the INI store: the input is a settings file (lumo.ini) as the archive holds it,
// byte-order mark and all. Every section and key the file names is read back with each typed
// reader; then the values read are written out again as a settings file of their own, which must
// load to the same answers.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "settings/ini_file.h"
#include "settings/text_decoding.h"

namespace lumo::fuzz {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The section and key names the file's lines spell, in file order, to ask the store about.
struct Names {
  std::vector<std::string> sections;
  std::vector<std::pair<std::string, std::string>> keys;  // section, key
};

Names NamesOf(std::string_view bytes) {
  Names names;
  std::optional<std::string> section;
  for (const std::string& raw : SplitLines(DecodeText(bytes))) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = std::string(Trim(line.substr(1, line.size() - 2)));
      names.sections.push_back(*section);
      continue;
    }
    const size_t eq = line.find('=');
    if (section && eq != std::string_view::npos) {
      names.keys.emplace_back(*section, std::string(Trim(line.substr(0, eq))));
    }
  }
  return names;
}

constexpr std::string_view kAbsent =
    "\x01"
    "absent";

}  // namespace

int FuzzIniFile(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  ini.LoadFromBytes(bytes);
  const Names names = NamesOf(bytes);

  for (const std::string& section : names.sections) {
    LUMO_FUZZ_CHECK(ini.SectionExists(section), "section [" + section + "] is missing");
  }
  std::string written = "\xEF\xBB\xBF";
  for (const auto& [section, key] : names.keys) {
    LUMO_FUZZ_CHECK(ini.ValueExists(section, key), "key " + key + " is missing");
    const std::string value = ini.ReadString(section, key, kAbsent);
    LUMO_FUZZ_CHECK(value != kAbsent, "key " + key + " has no value");
    int32_t number = 0;
    const bool is_number = ParseIniInteger(value, &number);
    LUMO_FUZZ_CHECK(ini.ReadInteger(section, key, 7) == (is_number ? number : 7),
                    "ReadInteger of \"" + value + "\"");
    LUMO_FUZZ_CHECK(ini.ReadBool(section, key, true) == (is_number ? number != 0 : true),
                    "ReadBool of \"" + value + "\"");
    written += "[" + section + "]\r\n" + key + "=" + value + "\r\n";
  }

  IniFile again;
  again.LoadFromBytes(written);
  for (const auto& [section, key] : names.keys) {
    LUMO_FUZZ_CHECK(
        again.ReadString(section, key, kAbsent) == ini.ReadString(section, key, kAbsent),
        "key " + key + " of [" + section + "] reads otherwise once written out");
  }
  return 0;
}

}  // namespace lumo::fuzz

LUMO_FUZZ_ENTRY(FuzzIniFile)
