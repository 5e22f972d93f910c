// AtomicFileWriter: writes a file so that readers, and a crash, only ever see the old file or the
// complete new one. The bytes go to a temporary file beside the target; Commit() flushes it and
// replaces the target in one step, after the OS has put the bytes on the disk (so a power loss
// cannot leave a renamed but empty file). A target that existed keeps its permissions unless
// others are set. Destroyed without a commit, the temporary file is removed and the target is
// untouched.
//
// One writer per target at a time; any thread, one thread per object.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/status.h"
#include "util/stream.h"

namespace lumo {

class AtomicFileWriter : public OutputStream {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter() override;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file beside `path`; the folder must exist.
  Status Open(const std::string& path);
  Status Write(const void* src, size_t n) override;
  // The permissions the file gets at the commit, instead of the replaced target's (a copy takes
  // its source's).
  void SetPermissions(std::filesystem::perms permissions) { permissions_ = permissions; }
  // Closes the temporary file and moves it over the target.
  Status Commit();

 private:
  void Discard();

  FileOutputStream temp_;
  std::string path_;
  std::string temp_path_;
  std::filesystem::perms permissions_ = std::filesystem::perms::unknown;
  bool open_ = false;
};

// Creates every missing folder of `path`'s parent; the failure names the folder and the reason.
Status CreateParentFolders(const std::string& path);

// Writes `bytes` as the whole new content of `path` through an AtomicFileWriter.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace lumo
