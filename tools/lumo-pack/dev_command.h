// `lumo-pack dev`: runs a project in the real runtime window straight from its folder, in dev
// mode (see startup/dev_mode.h), until the window closes or Ctrl+C ends it.
#pragma once

#include <string>

#include "util/status.h"

namespace lumo::pack {

struct DevOptions {
  std::string ini_path;
  std::string app_dir;
  std::string url;          // optional: a dev server's page
  std::string runtime_path;  // a bare runtime, with no archive appended
  std::string loader_path;   // Windows: the engine's loader library
};

// The lines lumo-pack prints before the window opens: what dev mode does, and with a URL that
// its origin may use the bridge in dev mode only.
std::string DevBanner(const DevOptions& options, const std::string& app_name,
                      const std::string& url_origin);

// Checks the options, prints the banner on the standard error, runs the runtime and waits for
// it; *exit_code is the runtime's.
Status RunDev(const DevOptions& options, int* exit_code);

}  // namespace lumo::pack
