/*
 * Writes a file's new content under a temporary name and renames it over the target once it is
 * complete. Open, Write and Commit are called in that order; `open_` tells whether there is a
 * temporary file to finish or remove, and Discard, run by the destructor, by a new Open and by a
 * failed Commit, does nothing without it.
 */
#include "util/atomic_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "port/os/os_files.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

// A name no other writer of this or another process picks at the same moment.
std::string TemporaryNameBeside(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter goes into the top 16 bits, so two calls within the same clock tick still get
  // different names.
  return path + ".~" + std::to_string(static_cast<uint64_t>(ticks) ^ (counter++ << 48)) + ".tmp";
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

Status AtomicFileWriter::Open(const std::string& path) {
  Discard();
  path_ = path;
  temp_path_ = TemporaryNameBeside(path);
  Status st = temp_.Open(temp_path_);
  if (!st.ok()) {
    // The temporary name means nothing to the user; the target's does.
    return Status::IOError("Cannot create file \"" + path + "\". " + os::LastErrorText());
  }
  open_ = true;
  return Status::Ok();
}

Status AtomicFileWriter::Write(const void* src, size_t n) {
  if (!open_) return Status::InvalidArgument("The file is not open for writing");
  return temp_.Write(src, n);
}

Status AtomicFileWriter::Commit() {
  if (!open_) return Status::InvalidArgument("The file is not open for writing");
  // Synced before the rename, so the new name cannot reach the disk ahead of the bytes.
  Status st = temp_.Sync();
  if (st.ok()) st = temp_.Close();
  if (st.ok()) {
    // A replaced file keeps its permissions (an executable stays executable).
    std::error_code ec;
    std::filesystem::perms perms = permissions_;
    if (perms == std::filesystem::perms::unknown) {
      perms = std::filesystem::status(PathFromUtf8(path_), ec).permissions();
    }
    // A new target has no permissions to pass on, so the temporary file keeps its own. Failing to
    // set them does not stop the commit.
    if (!ec && perms != std::filesystem::perms::unknown) {
      std::filesystem::permissions(PathFromUtf8(temp_path_), perms, ec);
    }
    st = os::AtomicReplace(temp_path_, path_);
  }
  if (!st.ok()) {
    // `open_` is still true here, so this removes the temporary file.
    Discard();
    return st;
  }
  open_ = false;
  return Status::Ok();
}

void AtomicFileWriter::Discard() {
  if (!open_) return;
  // Closed first, since Windows can refuse to remove an open file.
  temp_.Close();
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(temp_path_), ignored);
  open_ = false;
}

Status CreateParentFolders(const std::string& path) {
  const std::filesystem::path parent = PathFromUtf8(path).parent_path();
  // A bare file name has no parent part, so there is nothing to create.
  if (parent.empty()) return Status::Ok();
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) {
    return Status::IOError("Cannot create folder \"" + PathToUtf8(parent) + "\". " +
                           error.message());
  }
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFileWriter writer;
  LUMO_RETURN_IF_ERROR(writer.Open(path));
  LUMO_RETURN_IF_ERROR(writer.Write(bytes.data(), bytes.size()));
  return writer.Commit();
}

}  // namespace lumo
