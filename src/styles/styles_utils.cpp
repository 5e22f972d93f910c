/*
 * Keeps the name of the active visual style, lists the styles, switches between them through the
 * platform and renders previews as PNG. Names and colours come from the palette table; the system
 * style is added separately because it has no palette. The active name is one unlocked string
 * shared by the whole process, so calls that switch or read it must not overlap.
 */
#include "styles/styles_utils.h"

#include <algorithm>

#include "styles/style_palettes.h"
#include "styles/theme_preview.h"
#include "util/ascii.h"

namespace lumo {
namespace {

constexpr int kMaxPreviewSide = 4096;

std::string& ActiveStyle() {
  static std::string active = kSystemStyleName;
  return active;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::string NotFoundText(const std::string& name) { return "Style '" + name + "' not found"; }

}  // namespace

std::string StyleUtils::GetActiveTheme() { return ActiveStyle(); }

// Unsorted, the system style comes first and the table's order follows; sorting gives it no
// special place.
std::vector<std::string> StyleUtils::GetAvailables(bool sorted) {
  std::vector<std::string> names = {kSystemStyleName};
  for (const StylePalette& palette : StylePalettes()) names.push_back(palette.name);
  if (sorted) std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

Status StyleUtils::TrySetStyle(port::Platform& platform, const std::string& name) {
  for (const std::string& available : GetAvailables(false)) {
    // Case is ignored here but not by FindStylePalette, so the listed spelling is used from here
    // on, not the caller's.
    if (!EqualsIgnoringAsciiCase(available, name)) continue;
    // Null for "Windows": the port returns to the system's look.
    LUMO_RETURN_IF_ERROR(platform.ApplyStyle(FindStylePalette(available)));
    // Reached only after the platform accepted the style; a failed switch keeps the previous name.
    ActiveStyle() = available;
    return Status::Ok();
  }
  return Status::NotFound(NotFoundText(name));
}

Status StyleUtils::DrawThemePreview(const std::string& theme_name, int width, int height,
                                    std::string* png) {
  png->clear();
  if (theme_name == kSystemStyleName) {
    return Status::InvalidArgument("Not available \"Windows\" preview.");
  }
  // Case counts here, unlike in TrySetStyle: "windows" passes the check above and ends as not
  // found.
  const StylePalette* palette = FindStylePalette(theme_name);
  if (palette == nullptr) return Status::NotFound(NotFoundText(theme_name));
  // Bounds the picture before it is painted: a side of 4096 passes, 0 or 4097 fails.
  if (width < 1 || height < 1 || width > kMaxPreviewSide || height > kMaxPreviewSide) {
    return Status::InvalidArgument("A preview is 1 to " + std::to_string(kMaxPreviewSide) +
                                   " pixels wide and high, not " + std::to_string(width) + " x " +
                                   std::to_string(height));
  }
  return EncodePng(PaintThemePreview(*palette, theme_name, width, height), png);
}

}  // namespace lumo
