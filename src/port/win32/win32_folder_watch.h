// Watching a folder tree in the win32 port (dev mode's reload): ReadDirectoryChangesW over the
// whole tree on a thread of its own, which hands one report per burst of changes (after a short
// quiet period) to the user-interface loop through `post`. Created and destroyed on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port::win32 {

Status WatchFolderTree(const std::string& folder, std::function<void()> on_change,
                       std::function<void(std::function<void()>)> post,
                       std::unique_ptr<FolderWatch>* watch);

}  // namespace lumo::port::win32
