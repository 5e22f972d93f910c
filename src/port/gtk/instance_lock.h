// The named single-instance lock of the gtk port: a lock file held with
// flock() on a descriptor that stays open for the life of the lock. The kernel
// drops the lock when the process ends in any way, so a crashed instance never
// leaves a stale lock behind. The lock file itself is never removed: removing
// it would let two processes lock two different files of the same name.
// Plain POSIX, no GTK; UI thread only, like every platform entry.
#pragma once

#include <memory>
#include <string>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

// The lock file's name for a lock name: the name's safe characters
// ([A-Za-z0-9._-], others replaced with '_', at most 64 of them) and a hash of
// the whole name, so that two names never share a file even when they read the
// same once cleaned ("a/b" and "a:b"). Never contains '/'.
std::string InstanceLockFileName(const std::string& name);
// The file name of the socket beside the lock (instance_channel.h): short, since a socket path
// holds only about 100 bytes ("lumo-<the same hash>.sock").
std::string InstanceSocketFileName(const std::string& name);

// Opens (creating it) the lock file at `path` and tries to lock it without
// waiting. On success *already_held tells whether another process holds it;
// the returned lock keeps the file open either way. Null with *status set when
// the file cannot be opened or locked for another reason.
std::unique_ptr<InstanceLock> AcquireFileLock(const std::string& path, bool* already_held,
                                              Status* status);

}  // namespace lumo::port
