// The win32 port's per-user registry: port::UserRegistry over the real registry of Windows.
//
// Key paths are taken below one root key, HKEY_CURRENT_USER for the platform (a test may pass a
// key of its own). Values are written as REG_SZ; reading accepts REG_SZ and REG_EXPAND_SZ (as
// its unexpanded text) and answers kInvalidArgument for any other type. Text is UTF-8 on our
// side and UTF-16 in the registry; data is read up to its first NUL, whether or not it carries
// a terminating one. Value operations open their key with full access, as the bridge's
// registry functions do, so a key the user may read but not control counts as not openable;
// KeyExists opens it for reading only. Paths that name no key (an empty component other than
// the one leading backslash, a NUL, bytes that are not UTF-8) are refused by WriteValue with
// kInvalidArgument and are missing keys for every other entry.
//
// Windows builds only. The object holds no state besides the root handle, which the caller
// keeps open for the object's life; any thread may use it.
#pragma once

#include <windows.h>

#include <string>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port::win32 {

class Win32UserRegistry : public UserRegistry {
 public:
  explicit Win32UserRegistry(HKEY root = HKEY_CURRENT_USER) : root_(root) {}

  Status WriteValue(const std::string& key, const std::string& name,
                    const std::string& value) override;
  Status ReadValue(const std::string& key, const std::string& name, std::string* value) override;
  Status ValueExists(const std::string& key, const std::string& name, bool* exists) override;
  Status DeleteValue(const std::string& key, const std::string& name) override;
  Status KeyExists(const std::string& key, bool* exists) override;
  Status DeleteKey(const std::string& key) override;

 private:
  HKEY root_;
};

}  // namespace lumo::port::win32
