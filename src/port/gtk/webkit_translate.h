// Translations between the engine seam's terms and WebKitGTK's, kept free of
// WebKit calls so that they are tested without a display: the app scheme that
// carries the application's file:/// URLs, resource filters with wildcards,
// the browser arguments start-up leaves in the environment, keys as Windows
// virtual-key messages, and zoom steps.
//
// Plain functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/engine.h"

namespace lumo::port {

// The gtk port loads the application's pages in the app scheme (port/app_scheme.h), so that
// requests for the application's files reach the engine's resource filter instead of the disk.

// lumo:///x → file:///x; any other URI unchanged. This is the form the rest of
// the system sees (sources, request URIs, navigation URIs).
std::string AppSchemeToFileUri(std::string_view uri);
// file:///x → lumo:///x; nullopt for a URI that is not a file: URI.
std::optional<std::string> FileUriToAppScheme(std::string_view uri);

// Whether `uri` matches a resource-filter pattern: '*' stands for any run of
// characters (also none), '?' for exactly one; everything else matches itself,
// letter case included.
bool UriMatchesPattern(std::string_view pattern, std::string_view uri);

// The kind of resource a request is for, guessed from its Accept header and
// its path (WebKit does not tell the kind of a custom-scheme request).
ResourceContext GuessResourceContext(std::string_view accept, std::string_view uri);

// "Name: value" lines separated by CR LF (or LF) into pairs; lines without a
// colon are skipped, blanks around names and values trimmed.
std::vector<std::pair<std::string, std::string>> ParseHeaderLines(std::string_view headers);

// The browser arguments that WebKit can honour.
struct BrowserFlags {
  bool autoplay_without_gesture = false;  // --autoplay-policy=no-user-gesture-required
  bool disable_web_security = false;      // --disable-web-security
  bool file_access_from_files = false;    // --allow-file-access-from-files
};
// Reads the blank-separated arguments string; unknown flags are ignored.
BrowserFlags ParseBrowserArguments(std::string_view arguments);

// A key event of GTK, as the translation needs it.
struct KeyInput {
  unsigned keyval = 0;       // GDK key value of the event
  unsigned base_keyval = 0;  // the same physical key in the first layout group, unshifted
  unsigned hardware_keycode = 0;
  bool release = false;
  bool ctrl = false, alt = false, shift = false;
  bool repeat = false;  // a key-down of a key already down (auto-repeat)
};

// A key event in the Win32 key-message form the engine seam reports.
struct KeyMessage {
  uint32_t virtual_key = 0;
  int32_t lparam = 0;
  KeyEventKind kind = KeyEventKind::kKeyDown;
  // Whether the key counts as an accelerator: Ctrl or Alt is held, or the key
  // types no printable character. Only those are offered to the host.
  bool accelerator = false;
};

// The Windows virtual-key code of a GDK key value; 0 when there is none.
uint32_t VirtualKeyOfKeyval(unsigned keyval);
// nullopt for a key without a virtual-key code.
std::optional<KeyMessage> TranslateKey(const KeyInput& key);

// The next zoom factor from `current` in the usual browser steps (25 % to 500 %).
double NextZoomStep(double current, bool zoom_in);

}  // namespace lumo::port
