// Dev mode: the runtime shows an application straight from its folder while its developer edits
// it (`lumo-pack dev`). lumo-pack starts the bare runtime (one with no archive appended) with the
// project in its environment; a packaged application never enters dev mode, whatever its
// environment holds, so nobody can point a shipped app at other files or another origin.
//
// In dev mode every bridge function works as in a package, the developer tools and the context
// menu are on, the page reloads when a file under the folder changes, and page errors and failed
// requests are printed on the terminal. With a dev server's URL the window shows that page
// instead, and that one origin may use the bridge. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/status.h"

namespace lumo {

// The environment through which lumo-pack hands the project to the runtime.
inline constexpr char kDevIniVariable[] = "LUMO_DEV_INI";        // the settings file
inline constexpr char kDevAppVariable[] = "LUMO_DEV_APP";        // the web application's folder
inline constexpr char kDevUrlVariable[] = "LUMO_DEV_URL";        // optional: a dev server's page
inline constexpr char kDevLoaderVariable[] = "LUMO_DEV_LOADER";  // Windows: the engine's loader

struct DevProject {
  std::string ini_path;
  std::string app_folder;  // absolute, with a trailing delimiter
  std::string url;         // empty: the app's own start page
  std::string url_origin;  // the origin of `url` ("http://localhost:5173"), or empty
  std::string loader_path;
};

// The project from the variables' values; InvalidArgument with a text for the terminal when one
// is wrong (a folder that does not exist, a URL that is not http or https). `app` empty: no dev
// project (ok, nullopt).
Status ReadDevProject(std::string_view ini, std::string_view app, std::string_view url,
                      std::string_view loader, std::optional<DevProject>* project);

}  // namespace lumo
