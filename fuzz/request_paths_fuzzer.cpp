// Fuzz target of the page form's request path rules: the input is a request URI, then, each after
// a 0xFF byte, the archive folder name and the executable's folder (both optional). The paths are
// resolved under both systems' path rules, and each path that comes out is checked to stay where
// its step looks: an archive entry inside the application's folder, a file beside the executable
// inside that folder (on Windows also no drive, stream or device), an absolute path absolute.
#include <string>

#include "fuzz_support.h"
#include "page/request_server.h"

namespace lumo::fuzz {
namespace {

// Whether any segment of `path`, split at "/" and "\", is "..". Written here again, apart from
// StaysInsideFolder, so that the target checks the rule instead of repeating its code.
bool Climbs(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (path.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Whether a segment of a Windows path opens a device (CON, NUL, COM1, LPT1.txt, ...).
bool NamesDevice(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '\\' && path[i] != '/') continue;
    std::string base(path.substr(start, i - start));
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
        base == "conout$") {
      return true;
    }
    if (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
        base[3] >= '0' && base[3] <= '9') {
      return true;
    }
    start = i + 1;
  }
  return false;
}

void CheckPaths(std::string_view uri, std::string_view dir_name, std::string_view dir_path,
                PathRules rules) {
  const std::optional<RequestPaths> paths = ResolveRequestPaths(uri, dir_name, dir_path, rules);
  LUMO_FUZZ_CHECK(paths.has_value() == FileRequestUri(uri).has_value(),
                  "ResolveRequestPaths and FileRequestUri disagree on a file request");
  if (!paths) return;
  LUMO_FUZZ_CHECK(paths->file_uri == *FileRequestUri(uri), "file URI differs");
  LUMO_FUZZ_CHECK(paths->relative_path.find_first_of("?#") == std::string::npos,
                  "query or fragment left in " + paths->relative_path);
  LUMO_FUZZ_CHECK(
      paths->mime_type == ServedMimeType(paths->relative_path) && !paths->mime_type.empty(),
      "MIME type of " + paths->relative_path);

  if (!paths->archive_entry.empty()) {
    const std::string prefix = std::string(dir_name) + "/";
    const std::string_view entry = paths->archive_entry;
    LUMO_FUZZ_CHECK(entry.starts_with(prefix) && entry.size() > prefix.size(),
                    "archive entry " + paths->archive_entry + " outside " + prefix);
    const std::string_view tail = entry.substr(prefix.size());
    LUMO_FUZZ_CHECK(!Climbs(tail) && tail.find('\0') == std::string_view::npos,
                    "archive entry " + paths->archive_entry + " climbs out");
  }

  if (!paths->beside_executable_path.empty()) {
    LUMO_FUZZ_CHECK(!dir_path.empty(), "a path beside an executable without a folder");
    const std::string folder = WithTrailingDelimiter(std::string(dir_path), rules);
    const std::string_view path = paths->beside_executable_path;
    LUMO_FUZZ_CHECK(path.starts_with(folder),
                    "beside path " + std::string(path) + " outside " + folder);
    const std::string_view tail = path.substr(folder.size());
    LUMO_FUZZ_CHECK(!Climbs(tail) && tail.find('\0') == std::string_view::npos,
                    "beside path " + std::string(path) + " climbs out");
    if (rules == PathRules::kWindows) {
      LUMO_FUZZ_CHECK(tail.find(':') == std::string_view::npos &&
                          tail.find('/') == std::string_view::npos && !NamesDevice(tail),
                      "beside path " + std::string(path) + " names a drive, stream or device");
    }
  }

  if (!paths->absolute_path.empty()) {
    const std::string& path = paths->absolute_path;
    LUMO_FUZZ_CHECK(path.find('\0') == std::string::npos, "NUL in " + path);
    if (rules == PathRules::kPosix) {
      LUMO_FUZZ_CHECK(path.front() == '/', "absolute path " + path + " is relative");
    } else {
      const char drive = static_cast<char>(path[0] | 0x20);
      LUMO_FUZZ_CHECK(path.size() >= 3 && drive >= 'a' && drive <= 'z' && path[1] == ':' &&
                          IsPathSeparator(path[2], rules) && !NamesDevice(path.substr(3)),
                      "absolute path " + path + " has no drive or names a device");
    }
  }
}

}  // namespace

int FuzzRequestPaths(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts =
      SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), '\xFF');
  const std::string_view uri = parts[0];
  const std::string_view dir_name = parts.size() > 1 ? parts[1] : "www";
  const std::string_view dir_path = parts.size() > 2 ? parts[2] : "";
  for (const PathRules rules : {PathRules::kPosix, PathRules::kWindows}) {
    CheckPaths(uri, dir_name, dir_path, rules);
    CheckPaths(uri, dir_name, rules == PathRules::kWindows ? "C:\\App\\" : "/opt/app/", rules);
  }
  // The MIME rule on its own, for names no URI would carry.
  ServedMimeType(uri);
  ExecutableFolderOf(uri, PathRules::kPosix);
  ExecutableFolderOf(uri, PathRules::kWindows);
  return 0;
}

}  // namespace lumo::fuzz

LUMO_FUZZ_ENTRY(FuzzRequestPaths)
