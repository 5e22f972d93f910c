/*
 * Turns settings text into a two-level map, section then key, and answers typed reads from it.
 * Loading decodes the bytes, splits them into lines and parses each line in SetStrings. Names are
 * folded both when stored and when looked up, so both sides must keep using the same FoldName.
 * Reads go through Find, and ReadBool builds on ReadInteger, so an absent or malformed number ends
 * as the caller's default.
 */
#include "settings/ini_file.h"

#include <cstddef>

#include "settings/text_decoding.h"

namespace lumo {

namespace {

// The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be negative,
// count as white space and be trimmed off names and values.
bool IsIniSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsIniSpace(s[b])) ++b;
  return s.substr(b);
}

std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsIniSpace(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Names are stored and looked up in this form, so a lookup is one hash of the folded name.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseIniInteger(std::string_view text, int32_t* value) {
  // Accumulating in 64 bits and checking after every digit keeps long runs of leading zeros
  // valid while any value out of range fails, however many digits it has.
  if (text.starts_with('$') || text.starts_with("0x") || text.starts_with("0X")) {
    const std::string_view digits = text.substr(text[0] == '$' ? 1 : 2);
    if (digits.empty()) return false;
    uint64_t n = 0;
    for (char c : digits) {
      const int d = HexDigitValue(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint64_t>(d);
      // n is at most 0xFFFFFFFF before each step, so n * 16 + 15 stays far inside 64 bits and
      // cannot wrap past this check.
      if (n > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(n));
    return true;
  }

  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Catches a lone sign as well as empty text; a second sign, as in "+-5", fails in the digit
  // loop.
  if (text.empty()) return false;
  // The magnitude of INT32_MIN is one more than INT32_MAX.
  const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > limit) return false;
  }
  *value = static_cast<int32_t>(negative ? -n : n);
  return true;
}

void IniFile::SetStrings(const std::vector<std::string>& lines) {
  sections_.clear();
  // Pointers to unordered_map elements survive rehashing, so this one stays valid while later
  // sections are added.
  Section* current = nullptr;
  for (const std::string& raw : lines) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // operator[] creates the section at once, which is what lets SectionExists report one
      // without keys.
      current = &sections_[FoldName(Trim(line.substr(1, line.size() - 2)))];
      continue;
    }
    if (current == nullptr) continue;
    // Only the first "=" splits the line, so "a=b=c" stores "b=c" under "a".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Assigning (not emplacing) lets the later line of a repeated key win.
    (*current)[FoldName(TrimRight(line.substr(0, eq)))] =
        std::string(TrimLeft(line.substr(eq + 1)));
  }
}

void IniFile::LoadFromBytes(std::string_view bytes) { SetStrings(SplitLines(DecodeText(bytes))); }

const std::string* IniFile::Find(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(FoldName(section));
  if (s == sections_.end()) return nullptr;
  const auto k = s->second.find(FoldName(key));
  // The pointer leads into the map and holds only until the next SetStrings clears it.
  return k == s->second.end() ? nullptr : &k->second;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  const std::string* value = Find(section, key);
  return value != nullptr ? *value : std::string(def);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const std::string* text = Find(section, key);
  int32_t value = def;
  if (text != nullptr && ParseIniInteger(*text, &value)) return value;
  return def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

bool IniFile::SectionExists(std::string_view section) const {
  return sections_.contains(FoldName(section));
}

}  // namespace lumo
