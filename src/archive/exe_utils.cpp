/*
 * Finds, copies out and appends the bytes that follow an executable's image, and passes icon and
 * version edits to a resource writer. The methods that read appended bytes go through
 * AppendedCount, which subtracts the image end found in the headers from the file size;
 * GetZipFromExe then maps that range, while ExtractZipFromExe copies it. Copy serves both
 * extraction and appending and raises the progress events. The resource edits work on the path
 * they are given, not on exe_path_.
 */
#include "archive/exe_utils.h"

#include <memory>

#include "archive/image_end.h"
#include "archive/pe_icon_group.h"
#include "util/stream.h"

namespace lumo {

ExeUtils::ExeUtils(std::string exe_path)
    : exe_path_(exe_path.empty() ? os::CurrentExePath() : std::move(exe_path)) {}

Status ExeUtils::ImageEndOffset(uint64_t* end) {
  FileInputStream file;
  LUMO_RETURN_IF_ERROR(file.Open(exe_path_));
  return FindImageEnd(file, end);
}

// A missing file is reported before its headers are read, and count is set only on success. For a
// 5,000-byte file whose image ends at 4,096, count is 904; 0 means nothing is appended.
Status ExeUtils::AppendedCount(int64_t* count, uint64_t* image_end) {
  const int64_t size = ExeFileSize();
  if (size < 0) return Status::NotFound("Cannot find " + exe_path_);
  LUMO_RETURN_IF_ERROR(ImageEndOffset(image_end));
  *count = size - static_cast<int64_t>(*image_end);
  return Status::Ok();
}

// A missing file or unreadable headers also answer false, so false does not prove that the
// executable exists.
bool ExeUtils::ExeHasAttachedStub() {
  int64_t count = 0;
  uint64_t image_end = 0;
  return AppendedCount(&count, &image_end).ok() && count > 0;
}

Status ExeUtils::GetZipFromExe(os::MappedFile& stream) {
  int64_t count = 0;
  uint64_t image_end = 0;
  LUMO_RETURN_IF_ERROR(AppendedCount(&count, &image_end));
  if (count <= 0) return Status::NotFound(kNoAppendedDataMessage);
  // Mapping is a single step, so the handlers get the full count as the maximum here and again as
  // the position once the mapping has succeeded.
  if (on_progress_max_) on_progress_max_(this, count);
  LUMO_RETURN_IF_ERROR(stream.Open(exe_path_, image_end, static_cast<uint64_t>(count)));
  if (stream.Size() != static_cast<uint64_t>(count)) {
    return Status::IOError("Cannot read the archive of " + exe_path_);
  }
  if (on_progress_pos_) on_progress_pos_(this, count);
  return Status::Ok();
}

Status ExeUtils::Copy(const std::string& from, uint64_t offset, int64_t count, OutputStream& to) {
  FileInputStream source;
  LUMO_RETURN_IF_ERROR(source.Open(from));
  if (on_progress_max_) on_progress_max_(this, count);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBufferSize]);
  int64_t total = 0;
  while (total < count) {
    // Short reads are fine, because total advances by what arrived. With full reads, 25,000 bytes
    // go as 10,240, 10,240 and 4,520.
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - total, kCopyBufferSize));
    const size_t got = source.ReadAt(offset + static_cast<uint64_t>(total), buffer.get(), want);
    // The file ended before its size said it would: stop rather than spin.
    if (got == 0) return Status::IOError("Cannot read " + from + ": it ended early");
    LUMO_RETURN_IF_ERROR(to.Write(buffer.get(), got));
    total += static_cast<int64_t>(got);
    if (on_progress_pos_) on_progress_pos_(this, total);
  }
  return Status::Ok();
}

Status ExeUtils::ExtractZipFromExe(const std::string& zip_path) {
  int64_t count = 0;
  uint64_t image_end = 0;
  LUMO_RETURN_IF_ERROR(AppendedCount(&count, &image_end));
  if (count <= 0) return Status::NotFound(kNoAppendedDataMessage);
  const std::string partial = zip_path + ".partial";
  FileOutputStream out;
  LUMO_RETURN_IF_ERROR(out.Open(partial));
  // The output is closed before the replace, and the close status counts too, so zip_path is
  // touched only after a complete copy. The first error is the one returned, and a failure from
  // here on removes the partial file.
  Status st = Copy(exe_path_, image_end, count, out);
  Status closed = out.Close();
  if (st.ok()) st = closed;
  if (st.ok()) st = os::AtomicReplace(partial, zip_path);
  if (!st.ok()) std::remove(partial.c_str());
  return st;
}

Status ExeUtils::AppendZipToExe(const std::string& zip_path, const std::string& exe_path) {
  const int64_t count = FileSizeOf(zip_path);
  if (count < 0) return Status::NotFound("Cannot find " + zip_path);
  if (FileSizeOf(exe_path) < 0) return Status::NotFound("Cannot find " + exe_path);
  FileOutputStream out;
  LUMO_RETURN_IF_ERROR(out.OpenForAppend(exe_path));
  Status st = Copy(zip_path, 0, count, out);
  Status closed = out.Close();
  return st.ok() ? closed : st;
}

Status ExeUtils::ChangeExeIcon(const std::string& exe_path, const std::string& ico_path) {
  std::unique_ptr<ResourceUpdate> update;
  Status st = CreateResourceUpdate(resource_writer_, exe_path, &update);
  if (!st.ok()) {
    return Status::NotSupported("Cannot change the icon of " + exe_path + ": " + st.message());
  }
  return ChangeIcon(*update, exe_path, ico_path);
}

Status ExeUtils::UpdateExeInfo(const std::string& exe_path, const std::string& company_name,
                               const std::string& file_description, const std::string& file_version,
                               const std::string& internal_name, const std::string& legal_copyright,
                               const std::string& legal_trademarks,
                               const std::string& original_file_name, const std::string& program_id,
                               const std::string& product_name, const std::string& product_version,
                               const std::string& comments) {
  // The eleven strings fill VersionValues by position, so their order must follow its fields; a
  // swapped pair would still compile.
  return UpdateExeInfo(
      exe_path, VersionValues{company_name, file_description, file_version, internal_name,
                              legal_copyright, legal_trademarks, original_file_name, program_id,
                              product_name, product_version, comments});
}

Status ExeUtils::UpdateExeInfo(const std::string& exe_path, const VersionValues& values) {
  std::unique_ptr<ResourceUpdate> update;
  Status st = CreateResourceUpdate(resource_writer_, exe_path, &update);
  if (!st.ok()) {
    return Status::NotSupported("Cannot update the version information of " + exe_path + ": " +
                                st.message());
  }
  return UpdateVersion(*update, exe_path, values);
}

}  // namespace lumo
