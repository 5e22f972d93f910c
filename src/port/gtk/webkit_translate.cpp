#include "port/gtk/webkit_translate.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>

#include "util/ascii.h"

#include "port/app_scheme.h"

namespace lumo::port {
namespace {

constexpr std::string_view kFilePrefix = "file:";

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The path's extension, lower-cased, without query or fragment.
std::string ExtensionOf(std::string_view uri) {
  const size_t end = uri.find_first_of("?#");
  if (end != std::string_view::npos) uri = uri.substr(0, end);
  const size_t slash = uri.rfind('/');
  const size_t dot = uri.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return LowerAscii(uri.substr(dot + 1));
}

bool OneOf(const std::string& value, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Windows virtual-key codes used below.
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
                   kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
                   kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
                   kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                   kVkDown = 0x28, kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E,
                   kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D, kVkNumpad0 = 0x60,
                   kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C, kVkSubtract = 0x6D,
                   kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkF1 = 0x70, kVkF10 = 0x79,
                   kVkNumLock = 0x90, kVkScroll = 0x91;

struct ExtendedKey {
  uint32_t virtual_key;
  uint8_t scan_code;
};

// Keys whose Win32 messages carry the extended-key flag, with their set-1 scan
// codes (X11 key codes of these keys do not follow the set-1 numbering).
constexpr std::array<ExtendedKey, 14> kExtendedKeys = {{
    {kVkPrior, 0x49},
    {kVkNext, 0x51},
    {kVkEnd, 0x4F},
    {kVkHome, 0x47},
    {kVkLeft, 0x4B},
    {kVkUp, 0x48},
    {kVkRight, 0x4D},
    {kVkDown, 0x50},
    {kVkInsert, 0x52},
    {kVkDelete, 0x53},
    {kVkDivide, 0x35},
    {kVkLWin, 0x5B},
    {kVkRWin, 0x5C},
    {kVkApps, 0x5D},
}};

}  // namespace

std::string AppSchemeToFileUri(std::string_view uri) {
  if (!StartsWithIgnoringAsciiCase(uri, kAppSchemePrefix)) return std::string(uri);
  return std::string(kFilePrefix) + std::string(uri.substr(kAppSchemePrefix.size()));
}

std::optional<std::string> FileUriToAppScheme(std::string_view uri) {
  if (!StartsWithIgnoringAsciiCase(uri, kFilePrefix)) return std::nullopt;
  return std::string(kAppSchemePrefix) + std::string(uri.substr(kFilePrefix.size()));
}

bool UriMatchesPattern(std::string_view pattern, std::string_view uri) {
  // Iterative wildcard match: on a mismatch, let the last '*' swallow one more character.
  size_t p = 0, u = 0;
  size_t star = std::string_view::npos, star_u = 0;
  while (u < uri.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == uri[u])) {
      ++p;
      ++u;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_u = u;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      u = ++star_u;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ResourceContext GuessResourceContext(std::string_view accept, std::string_view uri) {
  const std::string first = LowerAscii(Trim(accept.substr(0, accept.find(','))));
  if (first == "text/html" || first == "application/xhtml+xml") return ResourceContext::kDocument;
  if (first == "text/css") return ResourceContext::kStylesheet;
  if (first.rfind("image/", 0) == 0) return ResourceContext::kImage;
  const std::string ext = ExtensionOf(uri);
  if (OneOf(ext, {"html", "htm", "xhtml"})) return ResourceContext::kDocument;
  if (OneOf(ext, {"js", "mjs"})) return ResourceContext::kScript;
  if (ext == "css") return ResourceContext::kStylesheet;
  if (OneOf(ext, {"png", "jpg", "jpeg", "gif", "webp", "svg", "ico", "bmp", "avif"})) {
    return ResourceContext::kImage;
  }
  if (OneOf(ext, {"woff", "woff2", "ttf", "otf", "eot"})) return ResourceContext::kFont;
  if (OneOf(ext, {"mp3", "mp4", "ogg", "oga", "ogv", "wav", "webm", "m4a", "flac", "aac"})) {
    return ResourceContext::kMedia;
  }
  return ResourceContext::kOther;
}

std::vector<std::pair<std::string, std::string>> ParseHeaderLines(std::string_view headers) {
  std::vector<std::pair<std::string, std::string>> result;
  while (!headers.empty()) {
    const size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    if (name.empty()) continue;
    result.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
  }
  return result;
}

BrowserFlags ParseBrowserArguments(std::string_view arguments) {
  BrowserFlags flags;
  while (!arguments.empty()) {
    const size_t start = arguments.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    arguments.remove_prefix(start);
    const size_t end = arguments.find_first_of(" \t\r\n");
    const std::string_view flag = arguments.substr(0, end);
    arguments = end == std::string_view::npos ? std::string_view() : arguments.substr(end);
    if (flag == "--autoplay-policy=no-user-gesture-required") {
      flags.autoplay_without_gesture = true;
    } else if (flag == "--disable-web-security") {
      flags.disable_web_security = true;
    } else if (flag == "--allow-file-access-from-files") {
      flags.file_access_from_files = true;
    }
  }
  return flags;
}

uint32_t VirtualKeyOfKeyval(unsigned keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return kVkNumpad0 + (keyval - GDK_KEY_KP_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return kVkF1 + (keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return kVkBack;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return kVkTab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return kVkReturn;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return kVkShift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return kVkControl;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_ISO_Level3_Shift:
      return kVkMenu;
    case GDK_KEY_Pause:
      return kVkPause;
    case GDK_KEY_Caps_Lock:
      return kVkCapital;
    case GDK_KEY_Escape:
      return kVkEscape;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return kVkSpace;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return kVkPrior;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return kVkNext;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return kVkEnd;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return kVkHome;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return kVkLeft;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return kVkUp;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return kVkRight;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return kVkDown;
    case GDK_KEY_Print:
      return kVkSnapshot;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return kVkInsert;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return kVkDelete;
    case GDK_KEY_Super_L:
      return kVkLWin;
    case GDK_KEY_Super_R:
      return kVkRWin;
    case GDK_KEY_Menu:
      return kVkApps;
    case GDK_KEY_KP_Multiply:
      return kVkMultiply;
    case GDK_KEY_KP_Add:
      return kVkAdd;
    case GDK_KEY_KP_Separator:
      return kVkSeparator;
    case GDK_KEY_KP_Subtract:
      return kVkSubtract;
    case GDK_KEY_KP_Decimal:
      return kVkDecimal;
    case GDK_KEY_KP_Divide:
      return kVkDivide;
    case GDK_KEY_Num_Lock:
      return kVkNumLock;
    case GDK_KEY_Scroll_Lock:
      return kVkScroll;
    // The punctuation keys of a US keyboard, shifted or not (VK_OEM_*).
    case GDK_KEY_semicolon:
    case GDK_KEY_colon:
      return 0xBA;
    case GDK_KEY_equal:
    case GDK_KEY_plus:
      return 0xBB;
    case GDK_KEY_comma:
    case GDK_KEY_less:
      return 0xBC;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
      return 0xBD;
    case GDK_KEY_period:
    case GDK_KEY_greater:
      return 0xBE;
    case GDK_KEY_slash:
    case GDK_KEY_question:
      return 0xBF;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde:
      return 0xC0;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft:
      return 0xDB;
    case GDK_KEY_backslash:
    case GDK_KEY_bar:
      return 0xDC;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright:
      return 0xDD;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl:
      return 0xDE;
    default:
      return 0;
  }
}

std::optional<KeyMessage> TranslateKey(const KeyInput& key) {
  // The layout's own key value first; a key that has none (a letter of another
  // script) is named after the same physical key in the first layout group.
  uint32_t vk = VirtualKeyOfKeyval(key.keyval);
  if (vk == 0) vk = VirtualKeyOfKeyval(key.base_keyval);
  if (vk == 0) return std::nullopt;

  KeyMessage message;
  message.virtual_key = vk;
  const bool alt_key = vk == kVkMenu;
  // Win32 makes Alt combinations without Ctrl, and F10, system keys.
  const bool system = ((key.alt || alt_key) && !key.ctrl) || vk == kVkF10;
  if (key.release) {
    message.kind = system ? KeyEventKind::kSystemKeyUp : KeyEventKind::kKeyUp;
  } else {
    message.kind = system ? KeyEventKind::kSystemKeyDown : KeyEventKind::kKeyDown;
  }

  // lParam: repeat count 1, scan code, extended flag, context (Alt down),
  // previous key state, transition state.
  uint32_t scan_code = 0;
  bool extended = false;
  // The keypad's navigation keys (Num Lock off) share virtual keys with the
  // dedicated ones but are not extended keys.
  const bool keypad_navigation = key.keyval >= GDK_KEY_KP_Home && key.keyval <= GDK_KEY_KP_Delete;
  for (const ExtendedKey& e : kExtendedKeys) {
    if (e.virtual_key == vk && !keypad_navigation) {
      scan_code = e.scan_code;
      extended = true;
    }
  }
  if (key.keyval == GDK_KEY_KP_Enter || key.keyval == GDK_KEY_Control_R ||
      key.keyval == GDK_KEY_Alt_R) {
    extended = true;
  }
  if (scan_code == 0 && key.hardware_keycode >= 8 && key.hardware_keycode - 8 < 0x80) {
    // X11 key codes are the Linux input codes plus 8, which follow the set-1
    // scan codes on the main block.
    scan_code = key.hardware_keycode - 8;
  }
  uint32_t lparam = 1 | (scan_code << 16);
  if (extended) lparam |= 1u << 24;
  if (key.alt || (alt_key && !key.release)) lparam |= 1u << 29;
  if (key.release || key.repeat) lparam |= 1u << 30;
  if (key.release) lparam |= 1u << 31;
  message.lparam = static_cast<int32_t>(lparam);

  const uint32_t character = gdk_keyval_to_unicode(key.keyval);
  const bool printable = character >= 0x20 && character != 0x7F;
  message.accelerator = key.ctrl || key.alt || !printable;
  return message;
}

double NextZoomStep(double current, bool zoom_in) {
  static constexpr std::array<double, 17> kSteps = {
      0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
  constexpr double kEpsilon = 0.001;
  if (zoom_in) {
    for (double step : kSteps) {
      if (step > current + kEpsilon) return step;
    }
    return kSteps.back();
  }
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
    if (*it < current - kEpsilon) return *it;
  }
  return kSteps.front();
}

}  // namespace lumo::port
