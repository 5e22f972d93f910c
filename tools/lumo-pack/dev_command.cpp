/*
 * Runs an unpackaged app in the bare runtime for development. RunDev checks the settings file, app
 * folder, address, required settings and runtime in turn, and returns at the first failure with
 * nothing started. It then prints the text from DevBanner and starts the runtime, which learns
 * what to show from environment variables alone.
 */
#include "dev_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/exe_utils.h"
#include "bridge/bridge_protocol.h"
#include "port/os/os_process.h"
#include "settings/app_id.h"
#include "settings/app_settings.h"
#include "startup/dev_mode.h"
#include "util/stream.h"
#include "util/utf8_path.h"

namespace lumo::pack {
namespace {

namespace fs = std::filesystem;

// Gives the runtime paths that do not depend on its current folder. The error is dropped:
// absolute() then returns an empty path, and so an empty string results.
std::string Absolute(const std::string& path) {
  std::error_code error;
  return PathToUtf8(fs::absolute(PathFromUtf8(path), error).lexically_normal());
}

}  // namespace

// `url_origin` is used only when a URL is given; RunDev leaves it empty otherwise.
std::string DevBanner(const DevOptions& options, const std::string& app_name,
                      const std::string& url_origin) {
  std::string banner = "lumo-pack dev: " + app_name + " in dev mode: bridge functions work as in a package,\n"
                       "  developer tools and the context menu are on; Ctrl+C ends it.\n";
  if (options.url.empty()) {
    banner += "  Serving " + options.app_dir +
              " from its folder; the page reloads when a file in it changes.\n";
  } else {
    banner += "  Showing " + options.url + ". Pages of " + url_origin +
              " may use window.lumo:\n"
              "  only in dev mode, never in a package.\n";
  }
  return banner;
}

Status RunDev(const DevOptions& options, int* exit_code) {
  std::error_code error;
  if (!fs::is_regular_file(PathFromUtf8(options.ini_path), error)) {
    return Status::InvalidArgument("the settings file " + options.ini_path + " does not exist");
  }
  // Required even when a URL is shown, since the folder is passed to the runtime in both cases.
  if (!fs::is_directory(PathFromUtf8(options.app_dir), error)) {
    return Status::InvalidArgument("the app folder " + options.app_dir + " does not exist");
  }
  std::string url_origin;
  if (!options.url.empty()) {
    const std::optional<std::string> origin = HttpOrigin(options.url);
    if (!origin) {
      return Status::InvalidArgument("--url must be an http or https address such as "
                                     "http://localhost:5173, not \"" + options.url + "\"");
    }
    url_origin = *origin;
  }
  // The same checks as a package's start, told here rather than in a message box.
  std::string ini_text;
  LUMO_RETURN_IF_ERROR(ReadFileToString(options.ini_path, &ini_text));
  AppSettings settings;
  settings.Load(ini_text);
  const std::string name = settings.Read(app_keys::kName);
  // The first empty key in this order is the one reported. `name` was read above but is used only
  // once this loop has passed.
  for (const auto* key : {&app_keys::kId, &app_keys::kName, &app_keys::kDirName}) {
    if (settings.Read(*key).empty()) {
      return Status::InvalidArgument(options.ini_path + ": [App] needs " +
                                     std::string(key->name));
    }
  }
  // An empty ID was reported by the loop, so a failure here concerns an ID that was given.
  if (Status st = CheckAppId(settings.Read(app_keys::kId)); !st.ok()) {
    return Status::InvalidArgument(options.ini_path + ": ID: " + st.message());
  }
  if (!fs::is_regular_file(PathFromUtf8(options.runtime_path), error)) {
    return Status::NotFound("the runtime " + options.runtime_path +
                            " does not exist (give it with --runtime FILE)");
  }
  // A packaged app always runs what it carries: dev mode needs the bare runtime.
  if (ExeUtils(options.runtime_path).ExeHasAttachedStub()) {
    return Status::InvalidArgument(options.runtime_path +
                                   " is a packaged app, not the bare runtime");
  }

  // Printed once every check has passed. It goes to stderr, so standard output holds none of it.
  std::fputs(DevBanner(options, name, url_origin).c_str(), stderr);
  std::vector<std::pair<std::string, std::string>> environment = {
      {kDevIniVariable, Absolute(options.ini_path)},
      {kDevAppVariable, Absolute(options.app_dir)},
      {kDevUrlVariable, options.url},
      {kDevLoaderVariable, options.loader_path.empty() ? "" : Absolute(options.loader_path)},
  };
  // The argument list is empty. `exit_code` is handed on here and is left untouched by the earlier
  // returns.
  return os::RunProgram(options.runtime_path, {}, environment, exit_code);
}

}  // namespace lumo::pack
