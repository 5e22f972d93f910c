// The gtk port's channel from later starts of a single-instance application to the first: a
// Unix socket beside the instance lock (its name from InstanceSocketFileName), in the user's
// private runtime folder. The first instance listens on it; a later start connects, writes its
// one message and closes. GIO, on the main context: messages are read without blocking the user
// interface and handed over whole, on the user-interface thread. A message longer than 1 MiB is
// dropped unread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

// Listens at `path`. A file left there by an instance that died is removed first: only the
// holder of the instance lock calls this. Null with *status set on failure.
std::unique_ptr<InstanceListener> ListenOnSocket(const std::string& path,
                                                 std::function<void(std::string)> on_message,
                                                 Status* status);
// Connects to `path`, writes `message` and closes, waiting at most 5 seconds.
Status SendToSocket(const std::string& path, const std::string& message);

}  // namespace lumo::port
