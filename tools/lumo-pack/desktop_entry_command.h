// `lumo-pack desktop-entry`: the freedesktop desktop entry of a Linux package, so that it shows
// in the desktop's launcher with its name and icon and its windows group under that launcher.
//
// Written to a folder, the entry (<class>.desktop, the class from the app's ID) names its icon,
// written beside it, by its absolute path. Installed, it goes to <data>/applications/ and the
// icon into the user's icon theme (<data>/icons/hicolor/), where <data> is the user's data
// folder (XDG_DATA_HOME, else ~/.local/share); the entry then lists what the install added, files
// and folders, and the uninstall removes exactly those. Neither replaces a file that no install
// of this command wrote, nor hides a launcher of the system's with an entry of the same name.
// Every check runs before anything is written. One thread.
#pragma once

#include <string>
#include <vector>

#include "util/status.h"

namespace lumo::pack {

enum class DesktopEntryAction { kWrite, kInstall, kUninstall };

struct DesktopEntryOptions {
  std::string packaged;
  DesktopEntryAction action = DesktopEntryAction::kWrite;
  std::string output_dir = ".";  // kWrite
  std::string data_home;         // kInstall, kUninstall: the user's data folder
  // The system's data folders (XDG_DATA_DIRS), whose launchers an install must not hide.
  std::vector<std::string> system_data_dirs;
};

struct DesktopEntryResult {
  std::string entry_path;
  std::vector<std::string> files;     // written or removed, the entry included
  std::vector<std::string> warnings;  // for the user; the command still did its work
};

Status RunDesktopEntry(const DesktopEntryOptions& options, DesktopEntryResult* result);

// The user's data folder: XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
Status UserDataHome(std::string* folder);

// XDG_DATA_DIRS split at ':', or its default /usr/local/share and /usr/share.
std::vector<std::string> SystemDataDirs();

}  // namespace lumo::pack
