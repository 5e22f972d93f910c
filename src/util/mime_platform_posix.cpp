// The MIME types a POSIX system registers, added over the built-in rows of a MimeTable.
//
// Two sources, read in this order so that the later one wins an extension both know:
//   1. the shared MIME database's glob files (mime/globs2, else mime/globs) of the XDG data
//      folders, the least important folder first, the user's own last;
//   2. the mime.types files, /etc/mime.types then the user's ~/.mime.types.
// mime.types is the table web servers use, so its types are the ones a browser expects; the
// desktop database fills the extensions it lacks. Called once per process by
// MimeTable::Instance(), from whichever thread asks first.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/mime_table.h"
#include "util/stream.h"

namespace lumo {
namespace {

// The whole file, or "" when it cannot be read; a missing source just adds nothing.
std::string ReadWholeFile(const std::string& path) {
  std::string text;
  if (!ReadFileToString(path, &text).ok()) text.clear();
  return text;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The XDG data folders from the least important to the most important.
std::vector<std::string> DataFoldersByRisingPriority() {
  std::vector<std::string> folders;
  const std::string dirs = EnvOr("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/");
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    // Relative entries are invalid by the XDG rules and would depend on the working folder.
    if (end > start && dirs[start] == '/') {
      folders.insert(folders.begin(), WithSlash(dirs.substr(start, end - start)));
    }
    start = end + 1;
  }
  const std::string home = EnvOr("HOME", "");
  const std::string data_home =
      EnvOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
  if (!data_home.empty() && data_home[0] == '/') folders.push_back(WithSlash(data_home));
  return folders;
}

}  // namespace

void LoadPlatformMimeRows(MimeTable& table) {
  for (const std::string& folder : DataFoldersByRisingPriority()) {
    std::string globs = ReadWholeFile(folder + "mime/globs2");
    if (globs.empty()) globs = ReadWholeFile(folder + "mime/globs");
    table.AddMimeGlobRows(globs);
  }
  table.AddMimeTypesRows(ReadWholeFile("/etc/mime.types"));
  const std::string home = EnvOr("HOME", "");
  if (!home.empty()) table.AddMimeTypesRows(ReadWholeFile(WithSlash(home) + ".mime.types"));
}

}  // namespace lumo
