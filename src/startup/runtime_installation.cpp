#include "startup/runtime_installation.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "port/engine.h"
#include "settings/app_id.h"
#include "startup/localized_messages.h"
#include "util/atomic_file.h"
#include "util/sys_utils.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(PathFromUtf8(path), error);
}

}  // namespace

Color ResolveSettingsColor(int32_t color) {
  const auto value = static_cast<uint32_t>(color);
  if ((value & 0xFF000000u) != 0xFF000000u) return Color::FromBgr(value);
  // The system colours the settings may name, in their default look.
  switch (value & 0xFFu) {
    case 0x05:
      return Color::FromBgr(0x00FFFFFF);  // window
    case 0x08:
      return Color::FromBgr(0x00000000);  // window text
    case 0x0D:
      return Color::FromBgr(0x00D77800);  // highlight
    case 0x0E:
      return Color::FromBgr(0x00FFFFFF);  // highlight text
    case 0x0F:
      return Color::FromBgr(0x00F0F0F0);  // button face
    case 0x12:
      return Color::FromBgr(0x00000000);  // button text
    case 0x1A:
      return Color::FromBgr(0x00CC6600);  // hot-tracked item
    default:
      return Color::FromBgr(0x00CC6600);
  }
}

RuntimeInstallation::RuntimeInstallation(port::Platform& platform, ZipArchive& archive,
                                         const AppSettings& settings, const LoaderGlobals& globals)
    : platform_(platform), archive_(archive), settings_(settings), globals_(globals) {}

bool RuntimeInstallation::RuntimeInstalled() {
  return platform_.Engine()->IsRuntimeInstalled(globals_.webview2_loader_path);
}

int RuntimeInstallation::Run() {
  if (!settings_.Read(app_keys::kEdgeInstaller)) {
    ShowLocalizedError(platform_, kMsgRuntimeRequired);
    return 0;
  }
  // Escape and the close box answer Cancel as well.
  if (ShowLocalizedConfirmation(platform_, kMsgRuntimeInstallQuestion) == port::kMrCancel) {
    DeleteDataFolder();
    ShowLocalizedError(platform_, kMsgCannotContinue);
    return 0;
  }

  const std::string installer = globals_.app_data_folder + kRuntimeInstallerName;
  // A file left by an earlier attempt is used as it is.
  if (!FileExists(installer)) WriteInstaller(installer);

  port::InstallerWindowSpec look;
  look.background_color = ResolveSettingsColor(settings_.Read(app_keys::kInstallFormColor));
  look.indicator_color = settings_.Read(app_keys::kInstallIndicatorColor);
  look.indicator_type = settings_.Read(app_keys::kInstallIndicatorType);
  // Open until the process ends; the waiting below keeps it animated.
  const std::unique_ptr<port::InstallerWindow> window = platform_.ShowInstallerWindow(look);

  SysUtils::ShellExecAsAdminAndWait(platform_, installer, kRuntimeInstallerParameters);

  if (RuntimeInstalled()) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(installer), ignored);
    // A fresh start without arguments: a child instance that needed the runtime starts anew.
    port::ProcessSpec restart;
    restart.program = platform_.ExecutablePath();
    port::ProcessResult started;
    platform_.StartProcess(restart, &started);
    return 0;
  }
  // The folder goes first, so that the next start extracts everything again.
  DeleteDataFolder();
  ShowLocalizedError(platform_, kMsgInstallationCancelled);
  return 0;
}

void RuntimeInstallation::DeleteDataFolder() {
  // Only the folder start-up made for this application: named by a checked ID, right under the
  // user's local application-data folder. Anything else is left as it is.
  if (!CheckAppId(globals_.app_id).ok()) return;
  if (globals_.app_data_folder != AppDataFolderPath(platform_, globals_.app_id)) return;
  SysUtils::DeleteDirectory(globals_.app_data_folder);
}

void RuntimeInstallation::WriteInstaller(const std::string& path) {
  // Written whole or not at all, so a crash never leaves a torn installer to be reused. A missing
  // or undecipherable entry leaves an empty file, which cannot start; the failure path then
  // deletes the folder.
  AtomicFileWriter file;
  if (!file.Open(path).ok()) return;
  archive_.ExtractToStream(kRuntimeInstallerName, file);
  file.Commit();
}

}  // namespace lumo
