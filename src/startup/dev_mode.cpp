/*
 * Checks the dev-mode values and gathers them into a DevProject. An empty `app` means no project,
 * and the other values are then not looked at. The result is reset first and filled only after
 * every check has passed, so a failure leaves no half-filled project.
 */
#include "startup/dev_mode.h"

#include <filesystem>
#include <system_error>

#include "bridge/bridge_protocol.h"
#include "util/path_rules.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

// The error_code overload reports an unreadable or missing path as false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(PathFromUtf8(path), error);
}

}  // namespace

Status ReadDevProject(std::string_view ini, std::string_view app, std::string_view url,
                      std::string_view loader, std::optional<DevProject>* project) {
  project->reset();
  if (app.empty()) return Status::Ok();
  DevProject dev;
  dev.ini_path = std::string(ini);
  if (dev.ini_path.empty() || !IsFile(dev.ini_path)) {
    return Status::InvalidArgument("dev mode: the settings file \"" + dev.ini_path +
                                   "\" does not exist");
  }
  if (!IsFolder(std::string(app))) {
    return Status::InvalidArgument("dev mode: the app folder \"" + std::string(app) +
                                   "\" does not exist");
  }
  // A relative folder is resolved against the current directory, and "." and ".." are removed by
  // text alone, without following links: /work/a/../web becomes /work/web.
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(PathFromUtf8(std::string(app)), error).lexically_normal();
  dev.app_folder = WithTrailingDelimiter(PathToUtf8(absolute));
  if (!url.empty()) {
    const std::optional<std::string> origin = HttpOrigin(url);
    if (!origin) {
      return Status::InvalidArgument("dev mode: --url must be an http or https address such as "
                                     "http://localhost:5173, not \"" +
                                     std::string(url) + "\"");
    }
    dev.url = std::string(url);
    dev.url_origin = *origin;
  }
  // Passed on unchecked, so a wrong loader path is not reported here.
  dev.loader_path = std::string(loader);
  *project = std::move(dev);
  return Status::Ok();
}

}  // namespace lumo
