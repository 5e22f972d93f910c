/*
 * The active style's name lives in one function-local string; a switch looks the requested name up
 * in the list of available styles, applies the look through the platform, then records the name
 * for later queries.
 */
#include "page/styles_utils.h"

#include <algorithm>
#include <cctype>

#include "startup/localized_messages.h"

namespace lumo {
namespace {

std::string& ActiveStyle() {
  static std::string active = kSystemStyleName;
  return active;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Sizes are compared first because std::equal gets no end for b here and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::string TStylesUtils::GetActiveTheme() { return ActiveStyle(); }

std::vector<std::string> TStylesUtils::GetAvailables(bool sorted) {
  std::vector<std::string> names = {kSystemStyleName};
  if (sorted) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    });
  }
  return names;
}

bool TStylesUtils::TrySetStyle(port::Platform& platform, const std::string& name,
                               bool show_error) {
  for (const std::string& available : GetAvailables(false)) {
    if (!EqualIgnoringCase(available, name)) continue;
    platform.ApplyStyle(nullptr);
    // Stores the list's spelling, not the caller's: a request for "WINDOWS" leaves "Windows"
    // active.
    ActiveStyle() = available;
    return true;
  }
  if (show_error) ShowPlainError(platform, "Style '" + name + "' not found");
  return false;
}

}  // namespace lumo
