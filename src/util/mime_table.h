// The extension-to-MIME-type table behind TStrUtils::GetFileMIMEType, which the page form uses
// to label every file it serves from the archive.
//
// A table starts with built-in rows for web content. The types the operating system registers
// (read by the platform layer, not here) are added over them with AddType, normally once at
// start-up; a registered type replaces the built-in row for the same extension. The process-wide
// table (Instance) is built once, on first use, and lives until the process ends. Every member
// may be called from any thread: a mutex guards the rows.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/status.h"

namespace lumo {

class MimeTable {
 public:
  static constexpr std::string_view kDefaultType = "application/octet-stream";

  // A table holding only the built-in rows.
  MimeTable();
  MimeTable(const MimeTable&) = delete;
  MimeTable& operator=(const MimeTable&) = delete;

  // The table of the process, built on first use.
  static MimeTable& Instance();

  // The lower-cased extension of `file_name`, its last "." included (".png"), or "" when the
  // file-name part has no ".". A "." in a folder name ("a.d/readme") is not an extension; both
  // "/" and "\" end a folder name, as the page form hands over archive paths of either kind.
  static std::string ExtensionOf(std::string_view file_name);

  // The type registered for the extension of `file_name`, else kDefaultType.
  std::string GetFileType(std::string_view file_name) const;

  // Adds a row, or replaces the row of the same extension. `ext` may be given with or without
  // its leading "." and in any case; it is stored lower-cased. The type is stored as given.
  // Fails only when `ext` is empty or is a lone ".".
  Status AddType(std::string_view ext, std::string_view type);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> types_;  // ".ext" -> type
};

}  // namespace lumo
