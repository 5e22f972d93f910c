// The path rules of the two systems and the few lexical path helpers every layer shares: which
// characters separate, the delimiter a path is written with, a trailing delimiter, and whether a
// path appended below a folder can leave it. Nothing here asks the file system.
//
// Every function that takes a PathRules applies that system's rules, so each system's rules can
// be checked on any build; the default is the rules of this build. Paths are UTF-8.
// No state; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumo {

// Which operating system's path rules apply.
//  - kWindows: "\" and "/" both separate; results use "\". A path has a drive part when it
//    starts with a letter and a colon ("C:", "C:\x") or is a UNC path naming a server and a
//    share ("\\server\share"); a path starting with one separator is rooted on the current
//    drive. File masks ignore ASCII letter case.
//  - kPosix: "/" separates; a path is absolute when it starts with "/". Masks match case.
enum class PathRules { kWindows, kPosix };

// The rules of this build: the system whose paths separate with "\" is Windows.
inline constexpr PathRules kNativePathRules =
    std::filesystem::path::preferred_separator == '\\' ? PathRules::kWindows : PathRules::kPosix;

// The delimiter results are written with: "\" on Windows, "/" on POSIX.
constexpr char PathDelimiter(PathRules rules = kNativePathRules) {
  return rules == PathRules::kWindows ? '\\' : '/';
}

// This build's delimiter: known folders, the executable's folder and joined paths end with it.
inline constexpr char kPathDelimiter = PathDelimiter(kNativePathRules);

// Whether `c` separates two parts of a path under `rules`.
constexpr bool IsPathSeparator(char c, PathRules rules = kNativePathRules) {
  return c == '/' || (rules == PathRules::kWindows && c == '\\');
}

// `path` ending with a separator: the rules' delimiter is added unless the last character
// already separates ("" gives the delimiter alone).
std::string WithTrailingDelimiter(std::string path, PathRules rules = kNativePathRules);

// What a path joined below a folder must avoid, beyond the climb itself (see StaysInsideFolder).
enum class InsideFolder {
  // Only the climb: the caller has taken the path from a URL whose root is the folder, so a
  // leading separator or an empty path still means a place inside it.
  kNoClimb,
  // A relative name as well: not empty, no leading separator, and no drive (any character
  // followed by ":"), each of which would take the name out of the folder on some system.
  kRelativeName,
};

// Whether `path`, appended to a folder, stays inside that folder: it holds no NUL (which would
// cut it short in every file call) and no segment ".." (with "/" and "\" both separating whatever
// the build, since a name with "\" reaches the disk on Windows), plus what `check` adds. Lexical
// only: a "." segment or a repeated separator is harmless, and a link on disk is not followed.
bool StaysInsideFolder(std::string_view path, InsideFolder check);

}  // namespace lumo
