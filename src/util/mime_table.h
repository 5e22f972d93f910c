// The extension-to-MIME-type table behind StrUtils::GetFileMIMEType, which the page form uses
// to label every file it serves from the archive.
//
// A table starts with built-in rows for web content. The types the operating system registers
// are added over them by LoadPlatformMimeRows (one implementation per OS); a registered type
// replaces the built-in row for the same extension. The process-wide table (Instance) gets the
// built-in rows and then the platform's, once, on first use, and lives until the process ends;
// a table made with the constructor holds the built-in rows only. Every member may be called
// from any thread: a mutex guards the rows.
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

  // The table of the process: the built-in rows, then LoadPlatformMimeRows, on first use.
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

  // Adds the rows of a mime.types file: per line a type, then its extensions (without "."),
  // separated by blanks or tabs; "#" starts a comment. A later line replaces the row an earlier
  // one made for the same extension. Lines without a "/" in the type are ignored.
  void AddMimeTypesRows(std::string_view text);

  // Adds the "*.ext" patterns of a shared MIME database glob file, either form: globs2
  // ("weight:type:pattern[:flags]", the highest weight wins an extension, the first line among
  // equals) or globs ("type:pattern", the first line wins). Patterns that are not a plain
  // "*.ext" (a whole name, a character class, a double extension such as "*.tar.gz") and
  // case-sensitive patterns with capitals ("*.C") are skipped: the table looks up one
  // lower-cased extension after the last ".".
  void AddMimeGlobRows(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> types_;  // ".ext" -> type
};

// Adds the types the operating system registers to `table`, over the rows it holds. Missing or
// unreadable sources add nothing. One implementation per OS: mime_platform_posix.cpp (the shared
// MIME database and mime.types files), mime_platform_win32.cpp.
void LoadPlatformMimeRows(MimeTable& table);

}  // namespace lumo
