// Win32 implementation of the resource-update session: the updates go through
// BeginUpdateResourceW, UpdateResourceW and EndUpdateResourceW on a copy of
// the executable, which then replaces it; the current resources are read from
// the executable loaded as a data file.
#include <windows.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "port/os/os_error.h"
#include "port/os/os_files.h"
#include "port/os/os_resource_update.h"
#include "port/os/win32_text.h"
#include "util/utf8.h"
#include "util/utf8_path.h"

namespace fs = std::filesystem;

namespace lumo::os {
namespace {

// A resource type or name as the wide API takes it: MAKEINTRESOURCE or a string.
class WideId {
 public:
  // The name's UTF-16 units are copied one for one, as wchar_t is 16 bits wide on Windows.
  explicit WideId(const ResourceKey& key)
      : number_(key.is_number), value_(key.name.begin(), key.name.end()), id_(key.number) {}
  // The pointer for a string key points into this object. The temporaries made inside the calls
  // below live until the full expression ends, so it stays valid for the call.
  LPCWSTR get() const { return number_ ? MAKEINTRESOURCEW(id_) : value_.c_str(); }

 private:
  bool number_;
  std::wstring value_;
  uint16_t id_;
};

// "#14" for a number, the name as UTF-8 otherwise: for messages.
std::string Describe(const ResourceKey& key) {
  return key.is_number ? "#" + std::to_string(key.number) : Utf16ToUtf8(key.name);
}

// Call it straight after the failing function: another API call in between may overwrite the
// thread's last error.
Status LastError() { return Win32Error("", GetLastError()); }

BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  *reinterpret_cast<uint16_t*>(param) = language;
  return FALSE;  // the first is enough
}

// While `copy_` is not empty, a file of that name may be on disk for this object to remove.
// `update_` is set only between a successful Begin() and End().
class Win32ResourceUpdate : public SystemResourceUpdate {
 public:
  explicit Win32ResourceUpdate(std::string path) : path_(std::move(path)) {}
  // The open update is discarded before its file is removed. After an End() that had an update to
  // end, all three steps find nothing to do.
  ~Win32ResourceUpdate() override {
    if (module_) FreeLibrary(module_);
    if (update_) EndUpdateResourceW(update_, TRUE);
    RemoveCopy();
  }

  Status Begin() override {
    std::random_device random;
    // The copy lies beside the executable, "app.exe" giving "app.exe.partial-" and a random
    // number, so both are on the same volume for the final replacement.
    copy_ = path_ + ".partial-" + std::to_string(random());
    std::error_code ec;
    fs::copy_file(PathFromUtf8(path_), PathFromUtf8(copy_), fs::copy_options::overwrite_existing,
                  ec);
    if (ec) {
      copy_.clear();
      return Status::IOError(ec.message());
    }
    // FALSE keeps the resources already in the copy. On failure `copy_` stays set, and the
    // destructor removes the file.
    update_ = BeginUpdateResourceW(Widen(copy_).c_str(), FALSE);
    if (!update_) return LastError();
    return Status::Ok();
  }

  Status Open() override {
    // A second load would add a reference that the single FreeLibrary does not release.
    if (module_) return Status::Ok();
    // This loads the original, not the copy, so reads never see pending updates.
    module_ = LoadLibraryExW(Widen(path_).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module_) return LastError();
    return Status::Ok();
  }

  Status Find(const ResourceKey& type, const ResourceKey& name, std::string* data,
              ResourceFindStep* failed_step) override {
    *failed_step = ResourceFindStep::kFindResource;
    if (!module_) return Status::IOError("the executable is not open");
    // FindResourceW takes the name before the type, the reverse of UpdateResourceW and
    // EnumResourceLanguagesW.
    HRSRC found = FindResourceW(module_, WideId(name).get(), WideId(type).get());
    if (!found) {
      // Saved before the message strings are built, which could change it.
      const DWORD error = GetLastError();
      if (error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND ||
          error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_LANG_NOT_FOUND) {
        return Status::NotFound("it has no resource " + Describe(name) + " of type " +
                                Describe(type));
      }
      return Win32Error("", error);
    }
    *failed_step = ResourceFindStep::kLoadResource;
    HGLOBAL loaded = LoadResource(module_, found);
    if (!loaded) return LastError();
    *failed_step = ResourceFindStep::kLockResource;
    const void* bytes = LockResource(loaded);
    if (!bytes) return LastError();
    // Copied out, because the locked bytes belong to the module and go away when it is freed.
    data->assign(static_cast<const char*>(bytes), SizeofResource(module_, found));
    return Status::Ok();
  }

  Status Language(const ResourceKey& type, const ResourceKey& name, uint16_t* language) override {
    if (!module_) return Status::IOError("the executable is not open");
    *language = 0;  // none found: the neutral language, and no failure
    // The result is not checked: the callback stopping at the first language also makes the call
    // return FALSE.
    EnumResourceLanguagesW(module_, WideId(type).get(), WideId(name).get(), FirstLanguage,
                           reinterpret_cast<LONG_PTR>(language));
    return Status::Ok();
  }

  Status Update(const ResourceKey& type, const ResourceKey& name, uint16_t language,
                const std::string* data) override {
    if (!update_) return Status::IOError("the update has not begun");
    // Null data becomes a null pointer with size 0, which is how the API is asked to delete.
    BOOL ok = UpdateResourceW(update_, WideId(type).get(), WideId(name).get(), language,
                              data ? const_cast<char*>(data->data()) : nullptr,
                              data ? static_cast<DWORD>(data->size()) : 0);
    if (!ok) return LastError();
    return Status::Ok();
  }

  Status End(bool discard) override {
    if (!update_) return Status::IOError("the update has not begun");
    // The data-file module keeps the executable open; it goes first.
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    // The member is cleared before the call so that the destructor cannot end the same handle
    // again.
    HANDLE update = update_;
    update_ = nullptr;
    if (!EndUpdateResourceW(update, discard ? TRUE : FALSE)) {
      Status st = LastError();
      RemoveCopy();
      // A failed discard still counts as success, since only the copy was ever changed.
      return discard ? Status::Ok() : st;
    }
    if (discard) {
      RemoveCopy();
      return Status::Ok();
    }
    Status st = AtomicReplace(copy_, path_);
    if (!st.ok()) {
      RemoveCopy();
      return st;
    }
    // The copy now is the executable, so there is no leftover to remove.
    copy_.clear();
    return Status::Ok();
  }

 private:
  void RemoveCopy() {
    if (copy_.empty()) return;
    std::error_code ec;
    fs::remove(PathFromUtf8(copy_), ec);
    copy_.clear();
  }

  std::string path_;
  std::string copy_;
  HANDLE update_ = nullptr;
  HMODULE module_ = nullptr;
};

}  // namespace

// Nothing is touched on disk yet: a wrong path shows up only in Begin() or Open().
Status OpenSystemResourceUpdate(const std::string& exe_path,
                                std::unique_ptr<SystemResourceUpdate>* session) {
  *session = std::make_unique<Win32ResourceUpdate>(exe_path);
  return Status::Ok();
}

}  // namespace lumo::os
