// The in-memory INI store behind AppSettings: it holds the packaged application's settings file,
// parsed once at start-up, and answers typed reads with a default given at every call site. It
// is never read from or written to a file; the text comes from the archive.
//
// Syntax, as SetStrings parses it:
// - Every line is trimmed of white space at both ends (white space here is every character up to
//   and including the blank: control characters and " "). Empty lines and lines that begin with
//   ";" are skipped; ";" later in a line is part of the value.
// - "[name]" opens the section `name` (trimmed); naming a section again continues it.
// - Any other line is a key line of the current section; lines before the first section are
//   ignored. The key is the text before the first "=" and the value the text after it, both
//   trimmed at the "=". A line without "=" stores nothing: it neither adds a key nor hides an
//   earlier line of the same key. A key given twice keeps its later value.
// - Section and key names compare with ASCII letters folded to one case; other characters,
//   including every non-ASCII letter, compare exactly.
//
// The store owns copies of all its text. SetStrings and LoadFromBytes replace the content and
// must not run while another thread reads; the const readers may be called from any thread at
// once (at run time the store is filled on the user-interface thread and then only read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo {

class IniFile {
 public:
  // Parses `lines` by the syntax above; earlier content is discarded.
  void SetStrings(const std::vector<std::string>& lines);
  // DecodeText, SplitLines and SetStrings: the bytes of a settings file, by its byte-order mark.
  void LoadFromBytes(std::string_view bytes);

  // The value of the key, or `def` when the section or the key is absent. A key present with
  // nothing after "=" gives "", not `def`.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // The value as an integer, or `def` when the key is absent or its value is no integer
  // (see ParseIniInteger).
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // ReadInteger with the default 1 or 0, compared with 0: "true" gives `def`, "0x1" gives true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Whether the section holds the key with a value (possibly empty).
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Whether a line opened the section, even one that holds no keys.
  bool SectionExists(std::string_view section) const;

 private:
  using Section = std::unordered_map<std::string, std::string>;

  // The value stored for the key, or nullptr.
  const std::string* Find(std::string_view section, std::string_view key) const;

  // Keyed by names folded with FoldName.
  std::unordered_map<std::string, Section> sections_;
};

// Reads an INI integer: decimal with an optional "+" or "-" in front, or hexadecimal after the
// prefix "0x", "0X" or "$" (no sign; digits in either case). The whole text must be the number:
// "", "12 px", "1.0", "true", "$" fail. A decimal value must fit int32_t. A hexadecimal value may
// go up to FFFFFFFF and is taken as the bits of an int32_t, so "$FF00001A" gives the same
// negative number as the colour constant 0xFF00001A cast to int32_t; above FFFFFFFF it fails.
// Returns false and leaves `*value` alone on failure.
bool ParseIniInteger(std::string_view text, int32_t* value);

}  // namespace lumo
