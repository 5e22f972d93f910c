// Watching a folder tree in the gtk port (dev mode's reload): one GIO directory monitor per
// folder, folders created later included, and a short quiet period before the one report of a
// burst of changes. UI thread only (the monitors report through the default main context).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

Status WatchFolderTree(const std::string& folder, std::function<void()> on_change,
                       std::unique_ptr<FolderWatch>* watch);

}  // namespace lumo::port
