// POSIX systems have no resource-update functions: executable resources are a Windows notion,
// edited here only through the archive's own portable editor.
#include "port/os/os_resource_update.h"

namespace lumo::os {

Status OpenSystemResourceUpdate(const std::string& /*exe_path*/,
                                std::unique_ptr<SystemResourceUpdate>* /*session*/) {
  return Status::NotSupported("Only supported on Windows NT and above");
}

}  // namespace lumo::os
