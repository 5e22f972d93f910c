/*
 * Works on path text alone: one function closes a path with a delimiter, the other walks its
 * segments to refuse a climb.
 */
#include "util/path_rules.h"

namespace lumo {

std::string WithTrailingDelimiter(std::string path, PathRules rules) {
  if (path.empty() || !IsPathSeparator(path.back(), rules)) path += PathDelimiter(rules);
  return path;
}

bool StaysInsideFolder(std::string_view path, InsideFolder check) {
  if (path.find('\0') != std::string_view::npos) return false;
  if (check == InsideFolder::kRelativeName) {
    if (path.empty() || IsPathSeparator(path[0], PathRules::kWindows)) return false;
    if (path.size() >= 2 && path[1] == ':') return false;
  }
  size_t start = 0;
  // Runs one step past the last character so the final segment is compared too: in "a/.." it is
  // caught at i = 4, with start at 2.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i], PathRules::kWindows)) {
      if (path.substr(start, i - start) == "..") return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace lumo
