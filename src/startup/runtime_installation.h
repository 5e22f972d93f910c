// RuntimeInstallation: what start-up does when the browser engine's runtime is missing. It reports
// the missing runtime, or, when the settings allow, asks the user, installs the runtime from the
// installer carried in the archive (elevated, with a small progress window meanwhile) and starts
// the executable again. Every path ends the process: Run() answers the exit code.
//
// Borrows the platform, the archive, the settings and the loader globals; UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "archive/zip_reader.h"
#include "port/port.h"
#include "settings/app_settings.h"
#include "startup/startup.h"

namespace lumo {

// The archive entry that holds the installer, and its file name in the data folder.
inline constexpr char kRuntimeInstallerName[] = "WebView2Installer.exe";
// What the installer is started with.
inline constexpr char kRuntimeInstallerParameters[] = "/silent /install";

// A settings colour (0x00BBGGRR, as the settings store colours): an RGB value as it is; a system
// colour (0xFF0000nn) as the colour the system shows by default.
Color ResolveSettingsColor(int32_t color);

class RuntimeInstallation {
 public:
  RuntimeInstallation(port::Platform& platform, ZipArchive& archive, const AppSettings& settings,
                      const LoaderGlobals& globals);

  // Runs the flow; answers the process's exit code (0 on every path).
  int Run();

 private:
  bool RuntimeInstalled();
  void WriteInstaller(const std::string& path);
  // Deletes the application's data folder, checked to be the one start-up made for its ID.
  void DeleteDataFolder();

  port::Platform& platform_;
  ZipArchive& archive_;
  const AppSettings& settings_;
  const LoaderGlobals& globals_;
};

}  // namespace lumo
