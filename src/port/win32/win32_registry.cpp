/*
 * Reads, writes, tests and deletes string values and keys below a single registry root, root_,
 * turning UTF-8 text into wide strings for the Windows calls and back again. Key paths go through
 * SubkeyPath first, which either normalizes a path or refuses it before the registry is touched.
 * Reading, testing and deleting a value share OpenForValues, which needs an existing key, while
 * writing creates the key on demand. Opened handles live in a ScopedKey, so the early returns
 * cannot leak them. Absence is kept apart from failure: depending on the method, it is a plain
 * answer or kNotFound.
 */
#include "port/win32/win32_registry.h"

#include <optional>
#include <string_view>

#include "port/os/os_error.h"
#include "port/os/win32_text.h"
#include "port/registry/user_registry.h"
#include "util/utf8.h"

namespace lumo::port::win32 {
namespace {

using os::Narrow;
using os::Widen;

constexpr char kSeparator = '\\';
// Full access for the value operations, as the bridge's registry functions open their keys.
constexpr REGSAM kValueAccess = KEY_ALL_ACCESS;


// The path of `key` below the root as the wide API takes it ("" for the root itself), or none
// when `key` names no key.
std::optional<std::wstring> SubkeyPath(std::string_view key) {
  // Just one leading separator is forgiven: "\Software\Lumo" and "Software\Lumo" give the same
  // path, but "\\Software" still starts with a separator after this and is refused below.
  if (!key.empty() && key.front() == kSeparator) key.remove_prefix(1);
  if (key.empty()) return std::wstring();
  // Empty path components are refused wherever they stand: "A\" by the check of the last
  // character, "A\\B" by the search for two separators in a row.
  if (!IsValidRegistryName(key) || key.front() == kSeparator || key.back() == kSeparator ||
      key.find("\\\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return Widen(std::string(key));
}

// These two codes mean that the key or value is not there. Callers test for them before treating a
// code as a real failure.
bool IsMissing(LSTATUS code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Status NoSuchKey(std::string_view key) {
  return Status::NotFound("The registry key " + QuotedRegistryName(key) + " does not exist");
}

// An open key, closed when it goes.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    // The handle is still null when the open was never tried or failed, and then there is nothing
    // to close.
    if (key_ != nullptr) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  // Meant for a single open call per object: a second one would overwrite the handle without
  // closing the first.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Opens `key` for the value operations; a key that cannot be opened, for whatever reason,
// answers kNotFound with that reason.
Status OpenForValues(HKEY root, const std::string& key, ScopedKey* opened) {
  const std::optional<std::wstring> path = SubkeyPath(key);
  if (!path) return NoSuchKey(key);
  const LSTATUS code = RegOpenKeyExW(root, path->c_str(), 0, kValueAccess, opened->out());
  if (code == ERROR_SUCCESS) return Status::Ok();
  if (IsMissing(code)) return NoSuchKey(key);
  return Status::NotFound("Cannot open the registry key " + QuotedRegistryName(key) + ": " +
                          os::Win32Reason(static_cast<DWORD>(code)));
}

}  // namespace

Status Win32UserRegistry::WriteValue(const std::string& key, const std::string& name,
                                     const std::string& value) {
  const std::optional<std::wstring> path = SubkeyPath(key);
  if (!path) return Status::InvalidArgument(QuotedRegistryName(key) + " is not a valid registry key path");
  // Path, name and data are all checked before the key is created, so a refused call leaves no new
  // empty key behind.
  if (!IsValidRegistryName(name)) {
    return Status::InvalidArgument(QuotedRegistryName(name) + " is not a valid registry value name");
  }
  if (!IsValidUtf8(value)) {
    return Status::InvalidArgument("The data of the registry value " + QuotedRegistryName(name) +
                                   " is not UTF-8 text");
  }
  ScopedKey opened;
  // Opens the key if it exists and otherwise creates it, together with missing parent keys.
  LSTATUS code = RegCreateKeyExW(root_, path->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 kValueAccess, nullptr, opened.out(), nullptr);
  if (code != ERROR_SUCCESS) {
    const std::string message = "Cannot create the registry key " + QuotedRegistryName(key) + ": " +
                                os::Win32Reason(static_cast<DWORD>(code));
    return IsMissing(code) ? Status::NotFound(message) : Status::IOError(message);
  }
  // The whole text with its terminating NUL; a NUL inside ends what readers see, as it does in
  // every registry reader.
  const std::wstring data = Widen(value);
  // The size is in bytes and counts the terminating NUL: "abc" gives (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  code = RegSetValueExW(opened.get(), Widen(name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (code != ERROR_SUCCESS) {
    return os::Win32Error("Cannot write the registry value " + QuotedRegistryName(name) + " of " +
                              QuotedRegistryName(key),
                          static_cast<DWORD>(code));
  }
  return Status::Ok();
}

Status Win32UserRegistry::ReadValue(const std::string& key, const std::string& name,
                                    std::string* value) {
  // Cleared up front, so every early return leaves an empty string. A missing value also returns
  // Ok with empty text, just like a stored empty string; ValueExists tells the two apart.
  value->clear();
  ScopedKey opened;
  LUMO_RETURN_IF_ERROR(OpenForValues(root_, key, &opened));
  if (!IsValidRegistryName(name)) return Status::Ok();  // no value can have that name
  const std::wstring wide_name = Widen(name);
  // The size is asked first; a value that grows between the two calls is asked again.
  std::wstring data;
  for (;;) {
    DWORD type = 0;
    DWORD bytes = 0;
    LSTATUS code = RegQueryValueExW(opened.get(), wide_name.c_str(), nullptr, &type, nullptr,
                                    &bytes);
    if (IsMissing(code)) return Status::Ok();
    if (code != ERROR_SUCCESS) {
      return os::Win32Error("Cannot read the registry value " + QuotedRegistryName(name) + " of " +
                                QuotedRegistryName(key),
                            static_cast<DWORD>(code));
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      return Status::InvalidArgument("The registry value " + QuotedRegistryName(name) +
                                     " is not a string value");
    }
    // Room for an odd byte and a NUL the stored data may lack; zero-filled, so data without
    // a terminating NUL still ends.
    data.assign(bytes / sizeof(wchar_t) + 2, L'\0');
    // Capacity in bytes on the way in, bytes stored on the way out. For "ab" with its NUL the
    // first call reports 6 bytes, so data holds 6 / 2 + 2 = 5 units and 10 bytes are offered.
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    code = RegQueryValueExW(opened.get(), wide_name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &got);
    if (code == ERROR_MORE_DATA) continue;
    if (IsMissing(code)) return Status::Ok();  // deleted meanwhile
    if (code != ERROR_SUCCESS) {
      return os::Win32Error("Cannot read the registry value " + QuotedRegistryName(name) + " of " +
                                QuotedRegistryName(key),
                            static_cast<DWORD>(code));
    }
    // Checked again because the value may have been replaced by one of another type since the size
    // was asked.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      return Status::InvalidArgument("The registry value " + QuotedRegistryName(name) +
                                     " is not a string value");
    }
    // Rounds down, so an odd trailing byte is dropped: 5 bytes leave 2 units.
    data.resize(got / sizeof(wchar_t));
    break;
  }
  // Cuts off the terminator and whatever follows it. Variables in a REG_EXPAND_SZ value are
  // returned as stored, not expanded.
  const size_t end = data.find(L'\0');
  if (end != std::wstring::npos) data.resize(end);
  *value = Narrow(data);
  return Status::Ok();
}

Status Win32UserRegistry::ValueExists(const std::string& key, const std::string& name,
                                      bool* exists) {
  *exists = false;
  ScopedKey opened;
  LUMO_RETURN_IF_ERROR(OpenForValues(root_, key, &opened));
  if (!IsValidRegistryName(name)) return Status::Ok();
  // No type or data is requested, so a value of any type counts as existing, even one that
  // ReadValue refuses as not a string.
  const LSTATUS code =
      RegQueryValueExW(opened.get(), Widen(name).c_str(), nullptr, nullptr, nullptr, nullptr);
  if (code == ERROR_SUCCESS) {
    *exists = true;
    return Status::Ok();
  }
  if (IsMissing(code)) return Status::Ok();
  return os::Win32Error("Cannot look for the registry value " + QuotedRegistryName(name) + " of " +
                            QuotedRegistryName(key),
                        static_cast<DWORD>(code));
}

Status Win32UserRegistry::DeleteValue(const std::string& key, const std::string& name) {
  ScopedKey opened;
  LUMO_RETURN_IF_ERROR(OpenForValues(root_, key, &opened));
  // An invalid name is given the code of a missing value, so both end in the same kNotFound answer
  // below.
  const LSTATUS code =
      IsValidRegistryName(name) ? RegDeleteValueW(opened.get(), Widen(name).c_str()) : ERROR_FILE_NOT_FOUND;
  if (code == ERROR_SUCCESS) return Status::Ok();
  if (IsMissing(code)) {
    return Status::NotFound("The registry key " + QuotedRegistryName(key) + " has no value named " +
                            QuotedRegistryName(name));
  }
  return os::Win32Error("Cannot delete the registry value " + QuotedRegistryName(name) + " of " +
                            QuotedRegistryName(key),
                        static_cast<DWORD>(code));
}

Status Win32UserRegistry::KeyExists(const std::string& key, bool* exists) {
  *exists = false;
  const std::optional<std::wstring> path = SubkeyPath(key);
  // A malformed path cannot name a key, so the answer is a plain "no" rather than an error.
  if (!path) return Status::Ok();
  ScopedKey opened;
  // Asks for read access only, so a key can be reported as existing here while OpenForValues,
  // which wants full access, cannot open it.
  const LSTATUS code = RegOpenKeyExW(root_, path->c_str(), 0, KEY_READ, opened.out());
  if (code == ERROR_SUCCESS) {
    *exists = true;
    return Status::Ok();
  }
  if (IsMissing(code)) return Status::Ok();
  return os::Win32Error("Cannot open the registry key " + QuotedRegistryName(key),
                        static_cast<DWORD>(code));
}

Status Win32UserRegistry::DeleteKey(const std::string& key) {
  const std::optional<std::wstring> path = SubkeyPath(key);
  if (!path) return NoSuchKey(key);
  // Both "" and "\" reduce to the empty path. They must stop here, before a recursive delete is
  // aimed at the root itself.
  if (path->empty()) return Status::InvalidArgument("The root of the registry cannot be deleted");
  bool exists = false;
  // A failure to look, such as denied access, is passed on as an error and nothing is deleted.
  LUMO_RETURN_IF_ERROR(KeyExists(key, &exists));
  if (!exists) return NoSuchKey(key);
  // With a subkey named, the tree function also deletes that key itself.
  const LSTATUS code = RegDeleteTreeW(root_, path->c_str());
  if (code == ERROR_SUCCESS) return Status::Ok();
  if (IsMissing(code)) return NoSuchKey(key);  // deleted meanwhile
  return os::Win32Error("Cannot delete the registry key " + QuotedRegistryName(key),
                        static_cast<DWORD>(code));
}

}  // namespace lumo::port::win32
