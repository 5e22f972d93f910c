/*
 * Builds a desktop name from an application ID in one pass over its dot-separated elements, so
 * "org.7zip.my app" gives "org._7zip.my_app".
 */
#include "desktop/desktop_identity.h"

namespace lumo {
namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::string WindowClassOf(std::string_view app_id) {
  std::string name;
  size_t start = 0;
  while (start <= app_id.size()) {
    size_t end = app_id.find('.', start);
    if (end == std::string_view::npos) end = app_id.size();
    const std::string_view element = app_id.substr(start, end - start);
    if (!element.empty()) {
      if (!name.empty()) name.push_back('.');
      if (element.front() >= '0' && element.front() <= '9') name.push_back('_');
      // This works on bytes, so a two-byte UTF-8 character becomes two underscores.
      for (char c : element) name.push_back(IsNameCharacter(c) ? c : '_');
    }
    // After the last element this passes app_id.size(), which ends the loop.
    start = end + 1;
  }
  return name.empty() ? "lumo-app" : name;
}

}  // namespace lumo
