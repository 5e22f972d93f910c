// The settings of a packaged application: every key of section [App] of
// lumo.ini with its type and default, in one table that every reader uses,
// and AppSettings, the store that answers typed reads of those keys.
//
// AppSettings is filled once at start-up from the archive entry lumo.ini and
// only read afterwards; the system writes no settings. Reads may come from
// any thread once it is filled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/ini_file.h"

namespace lumo {

inline constexpr char kAppSection[] = "App";

struct StringKey {
  const char* name;
  const char* fallback;
};
struct IntegerKey {
  const char* name;
  int32_t fallback;
};
struct BoolKey {
  const char* name;
  bool fallback;
};

// The key table. Each key's effect is described where it is read.
namespace app_keys {
inline constexpr StringKey kId{"ID", ""};
inline constexpr StringKey kName{"Name", ""};
inline constexpr StringKey kDirName{"DirName", ""};
inline constexpr StringKey kIndexHtml{"IndexHtml", "index.html"};
inline constexpr StringKey kTheme{"Theme", "Windows"};
inline constexpr StringKey kWebviewArguments{"WebviewArguments", ""};
inline constexpr BoolKey kEdgeInstaller{"EdgeInstaller", true};
// The system hot-light colour; its high byte marks a system colour.
inline constexpr IntegerKey kInstallFormColor{"InstallFormColor", static_cast<int32_t>(0xFF00001A)};
inline constexpr IntegerKey kInstallIndicatorColor{"InstallIndicatorColor", 1};
inline constexpr IntegerKey kInstallIndicatorType{"InstallIndicatorType", 0};
inline constexpr StringKey kPassword{"Password", ""};
inline constexpr BoolKey kAllowInstances{"AllowInstances", false};
inline constexpr BoolKey kAllowDebug{"AllowDebug", false};
inline constexpr BoolKey kAllowZoom{"AllowZoom", false};
inline constexpr BoolKey kAllowContextMenu{"AllowContextMenu", false};
inline constexpr IntegerKey kTop{"Top", 50};
inline constexpr IntegerKey kLeft{"Left", 50};
inline constexpr IntegerKey kWidth{"Width", 800};
inline constexpr IntegerKey kHeight{"Height", 600};
inline constexpr IntegerKey kMaxWidth{"MaxWidth", 0};
inline constexpr IntegerKey kMaxHeight{"MaxHeight", 0};
inline constexpr IntegerKey kMinWidth{"MinWidth", 0};
inline constexpr IntegerKey kMinHeight{"MinHeight", 0};
inline constexpr IntegerKey kWindowPosition{"WindowPosition", 0};
inline constexpr IntegerKey kWindowStyle{"WindowStyle", 0};
inline constexpr IntegerKey kWindowBorder{"WindowBorder", 2};
inline constexpr IntegerKey kWindowState{"WindowState", 0};
inline constexpr IntegerKey kWindowOrder{"WindowOrder", 0};
inline constexpr BoolKey kDynamicAppTitle{"DynamicAppTitle", false};
// The application's version as lumo.app.getVersion answers it; empty: the executable's own.
inline constexpr StringKey kVersion{"Version", ""};
}  // namespace app_keys

class AppSettings {
 public:
  // Replaces the content with the settings file's bytes (decoded by their byte-order mark).
  void Load(std::string_view bytes) { store_.LoadFromBytes(bytes); }

  std::string Read(const StringKey& key) const {
    return store_.ReadString(kAppSection, key.name, key.fallback);
  }
  int32_t Read(const IntegerKey& key) const {
    return store_.ReadInteger(kAppSection, key.name, key.fallback);
  }
  bool Read(const BoolKey& key) const {
    return store_.ReadBool(kAppSection, key.name, key.fallback);
  }

  // The underlying store, for readers of other sections or keys outside the table.
  const IniFile& store() const { return store_; }

 private:
  IniFile store_;
};

}  // namespace lumo
