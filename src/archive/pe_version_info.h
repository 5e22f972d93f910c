// The version-information edit of a Windows executable: the string values of
// its version resource (VS_VERSIONINFO) are overwritten in place, in the room
// the resource reserves for them, and the resource written back through a
// ResourceUpdate session (pe_resources_update.h). Reading the values is
// exposed for the packager's checks and the tests.
//
// Stateless functions; the session belongs to the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/pe_resources_update.h"
#include "util/status.h"

namespace lumo {

// The string values UpdateExeInfo writes, in the order it writes them.
inline constexpr std::array<std::string_view, 11> kVersionInfoKeys = {
    "CompanyName",    "FileDescription", "FileVersion",      "InternalName",
    "LegalCopyright", "LegalTrademarks", "OriginalFileName", "ProgramID",
    "ProductName",    "ProductVersion",  "Comments"};

// A new value per key of kVersionInfoKeys; a key without one keeps its value.
using VersionValues = std::array<std::optional<std::string>, kVersionInfoKeys.size()>;

// The index of `key` in kVersionInfoKeys, regardless of letter case; -1 when
// it is none of them.
int VersionInfoKeyIndex(std::string_view key);

// One string value of a version resource.
struct VersionString {
  std::string table;  // "040904E4": language and code page
  std::string key;
  std::string value;  // up to its first zero, as UTF-8
  size_t space = 0;   // characters reserved, the terminating zero included
};

// Every string value of a version resource (VS_VERSIONINFO), table by table,
// and its translation table (language and code page pairs).
Status ReadVersionStrings(std::string_view resource, std::vector<VersionString>* strings,
                          std::vector<std::pair<uint16_t, uint16_t>>* translations = nullptr);

// Overwrites the given values in place, in every string table that the
// translation table names (every table when it names none): each value's
// whole space is cleared and the new value written with its terminating zero.
// The fixed part (the numeric versions) is left alone. Fails, changing
// nothing, when a value needs more room than the resource reserves for it.
Status FillVersionValues(std::string* resource, const VersionValues& values);

// Reads the executable's version information, fills in `values` and writes
// it back as RT_VERSION 1 in the neutral language, beside the resource it was
// read from.
Status UpdateVersion(ResourceUpdate& update, const std::string& exe_path,
                     const VersionValues& values);

}  // namespace lumo
