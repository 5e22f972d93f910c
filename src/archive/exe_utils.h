// ExeUtils: the appended-archive layout of a packaged executable.
//
// A packaged application is the runtime's image followed directly by a ZIP
// archive (and, once signed, by padding and a certificate table). There is no
// marker: the archive begins where the image ends, as the executable's own
// headers say (see FindImageEnd). This class tells whether an executable
// carries appended bytes, hands them out (mapped read-only where the OS
// allows) or copies them to a file, and appends an archive to an executable.
//
// The executable defaults to the running one. Copies move the bytes unchanged
// through one 10,240-byte buffer and raise the two progress events.
//
// ChangeExeIcon and UpdateExeInfo give a Windows executable that is not
// running its own icon and version information (archive/pe_icon_group.h,
// archive/pe_version_info.h), through our own resource editor or, in the
// Windows build on request, the system's resource-update functions. The
// packager uses them on its copy of the runtime before it appends the archive.
// Not thread-safe; one thread per object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/pe_resources_update.h"
#include "archive/pe_version_info.h"
#include "port/os/os_files.h"
#include "util/status.h"

namespace lumo {

class ExeUtils {
 public:
  using ProgressMaxEvent = std::function<void(ExeUtils* sender, int64_t max)>;
  using ProgressPosEvent = std::function<void(ExeUtils* sender, int64_t pos)>;

  static constexpr size_t kCopyBufferSize = 10240;
  static constexpr char kNoAppendedDataMessage[] = "This is not a valid Windows application";

  // `exe_path` names the executable whose appended bytes are read; the
  // running executable when empty.
  explicit ExeUtils(std::string exe_path = {});

  const std::string& ExePath() const { return exe_path_; }
  void SetOnProgressMax(ProgressMaxEvent handler) { on_progress_max_ = std::move(handler); }
  void SetOnProgressPos(ProgressPosEvent handler) { on_progress_pos_ = std::move(handler); }

  // True when the executable's file is longer than its image.
  bool ExeHasAttachedStub();

  // Gives every byte from the image end to the end of the file (the archive
  // and any trailing data), mapped read-only where possible. Fails with
  // kNoAppendedDataMessage when nothing is appended.
  Status GetZipFromExe(os::MappedFile& stream);

  // Writes the appended bytes to a new file at `zip_path`, replacing one that
  // exists only once the copy is complete.
  Status ExtractZipFromExe(const std::string& zip_path);

  // Appends the file `zip_path` to the end of the file `exe_path`.
  Status AppendZipToExe(const std::string& zip_path, const std::string& exe_path);

  // The image end of the executable, from its headers.
  Status ImageEndOffset(uint64_t* end);

  // Which resource writer the two operations below use; kPortable unless set.
  void SetResourceWriter(ResourceWriter writer) { resource_writer_ = writer; }

  // Replaces the icon group MAINICON of the executable at `exe_path`, and the
  // icons it lists, with the images of the .ico file at `ico_path`. On any
  // failure the executable is left unchanged.
  Status ChangeExeIcon(const std::string& exe_path, const std::string& ico_path);

  // Overwrites the string values of the executable's version information in
  // place and writes it back in the neutral language. Every value is written;
  // a value longer than its reserved space fails and changes nothing.
  Status UpdateExeInfo(const std::string& exe_path, const std::string& company_name,
                       const std::string& file_description, const std::string& file_version,
                       const std::string& internal_name, const std::string& legal_copyright,
                       const std::string& legal_trademarks, const std::string& original_file_name,
                       const std::string& program_id, const std::string& product_name,
                       const std::string& product_version, const std::string& comments);
  // The same for the keys given a value; the others keep theirs.
  Status UpdateExeInfo(const std::string& exe_path, const VersionValues& values);

 private:
  int64_t ExeFileSize() const { return FileSizeOf(exe_path_); }
  static int64_t FileSizeOf(const std::string& path) { return os::FileSizeOf(path); }
  // Bytes after the image: file size - image end; negative when the file is missing.
  Status AppendedCount(int64_t* count, uint64_t* image_end);
  Status Copy(const std::string& from, uint64_t offset, int64_t count, OutputStream& to);

  std::string exe_path_;
  ResourceWriter resource_writer_ = ResourceWriter::kPortable;
  ProgressMaxEvent on_progress_max_;
  ProgressPosEvent on_progress_pos_;
};

}  // namespace lumo
