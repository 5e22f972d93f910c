/*
 * Reads, copies, moves, inspects and lists files and creates folders, turning each failure into a
 * message that names the path and the reason. Copy and move share CheckTransfer, which runs before
 * anything is changed, then CreateParentFolders, and CopyInto, which writes through an
 * AtomicFileWriter so that a broken copy never replaces the target. Move tries a plain rename
 * first and copies when that fails. Filesystem calls here report through error codes, which are
 * looked at after the file type.
 */
#include "util/file_operations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "port/os/os_files.h"
#include "util/atomic_file.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// 1 MiB, the most that one fread asks for in a copy or a read.
constexpr size_t kChunkBytes = 1 << 20;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

Status Failure(const std::string& what, const std::string& reason) {
  return Status::IOError(what + ": " + reason);
}

// "256 MiB" for whole mebibytes, else the bytes.
std::string SizeText(uint64_t bytes) {
  // 268435456 divides evenly and becomes "256 MiB"; 1000 stays "1000 bytes".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// "2024-05-01T09:30:00.250Z" for a time in milliseconds since 1970 UTC.
std::string IsoUtc(int64_t milliseconds_since_1970) {
  using namespace std::chrono;
  const sys_time<milliseconds> instant{milliseconds(milliseconds_since_1970)};
  // floor goes to the earlier day even before 1970, so the time of day is never negative: -1 ms
  // gives 1969-12-31T23:59:59.999Z, where a truncating cast would pick the wrong day.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

// Empty when the time cannot be read, so a missing time does not fail the listing or the lookup
// that asked for it.
std::string ModifiedText(const fs::path& path) {
  const std::optional<int64_t> written = os::LastWriteMilliseconds(PathToUtf8(path));
  return written ? IsoUtc(*written) : std::string();
}

// A name beside `path` that no other move picks at the same moment.
std::string AsideName(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter fills the top 16 bits, which keeps two moves within one clock tick apart.
  return path + ".~" + std::to_string(static_cast<uint64_t>(ticks) ^ (counter++ << 48)) +
         ".moving";
}

// The checks a copy and a move share, made before anything changes: the source is a file, the
// target no folder, an existing target may be replaced, and they are two files.
Status CheckTransfer(const std::string& what, const std::string& source, const std::string& target,
                     bool overwrite, fs::perms* source_permissions) {
  std::error_code error;
  const fs::file_status from = fs::status(PathFromUtf8(source), error);
  // The type is tested before `error`, because a missing file may set the error too and would then
  // get the system's wording instead of this one.
  if (from.type() == fs::file_type::not_found) return Failure(what, "no such file " + Quoted(source));
  if (error) return Failure(what, Quoted(source) + ": " + error.message());
  if (fs::is_directory(from)) return Failure(what, Quoted(source) + " is a folder, not a file");
  *source_permissions = from.permissions();

  const fs::file_status to = fs::status(PathFromUtf8(target), error);
  // A missing target is the ordinary case and ends the checks well, so it has to be recognised
  // before `error` is taken for a failure.
  if (to.type() == fs::file_type::not_found) return Status::Ok();
  if (error) return Failure(what, Quoted(target) + ": " + error.message());
  if (fs::is_directory(to)) return Failure(what, Quoted(target) + " is a folder");
  // Links and different spellings can lead to one file under two paths, which comparing the
  // strings would miss. It comes before the overwrite check, so overwrite does not permit it
  // either.
  if (fs::equivalent(PathFromUtf8(source), PathFromUtf8(target), error)) {
    return Failure(what, "they are the same file");
  }
  if (!overwrite) return Failure(what, Quoted(target) + " exists; set overwrite to replace it");
  return Status::Ok();
}

// The bytes of `source` into a file written beside `target` and moved over it once whole.
Status CopyInto(const std::string& source, const std::string& target, fs::perms permissions) {
  std::FILE* in = os::OpenFile(source, "rb");
  if (in == nullptr) return Failure("Cannot read " + Quoted(source), os::LastErrorText());
  AtomicFileWriter out;
  Status status = out.Open(target);
  std::string buffer(kChunkBytes, '\0');
  while (status.ok()) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got > 0) status = out.Write(buffer.data(), got);
    // A short read means the end of the file or an error, and ferror tells which. A file of
    // exactly 1 MiB takes a second read that returns 0 bytes.
    if (got < buffer.size()) {
      if (std::ferror(in) != 0) status = Failure("Cannot read " + Quoted(source), os::LastErrorText());
      break;
    }
  }
  std::fclose(in);
  if (!status.ok()) return status;  // the writer, destroyed, removes its temporary file
  // Set before the commit, which applies them to the temporary file, so the target appears with
  // the source's permissions already in place.
  out.SetPermissions(permissions);
  return out.Commit();
}

}  // namespace

// Refuses a file over `limit` twice: by its size before opening it, and by the bytes that really
// arrive, since the file may grow meanwhile or have no size to ask for. On failure `*bytes` is
// empty.
Status ReadFileUpTo(const std::string& path, uint64_t limit, std::string* bytes) {
  bytes->clear();
  const std::string what = "Cannot read " + Quoted(path);
  const fs::path file = PathFromUtf8(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (status.type() == fs::file_type::not_found) return Failure(what, "no such file");
  if (error) return Failure(what, error.message());
  if (fs::is_directory(status)) return Failure(what, "it is a folder, not a file");
  const std::string too_large = "it is larger than the " + SizeText(limit) + " a read may take";
  uint64_t expected = 0;
  // Anything but a regular file, a pipe for instance, leaves `expected` at 0 and is held to the
  // limit by the loop alone.
  if (fs::is_regular_file(status)) {
    expected = fs::file_size(file, error);
    if (!error && expected > limit) return Failure(what, too_large);
  }

  std::FILE* in = os::OpenFile(path, "rb");
  if (in == nullptr) return Failure(what, os::LastErrorText());
  // Sized for what the file holds now; it may still grow while it is read.
  bytes->reserve(static_cast<size_t>(std::min(expected, limit)) + 1);
  size_t used = 0;
  Status result;
  for (;;) {
    // Asks for one byte beyond the limit, so that too large can be told from just full. With a
    // limit of 10 the first read asks for 11: a file of 10 bytes returns 10 and ends the loop, a
    // longer one returns 11 and is refused.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, limit + 1 - used));
    bytes->resize(used + chunk);
    const size_t got = std::fread(bytes->data() + used, 1, chunk, in);
    used += got;
    if (used > limit) {
      result = Failure(what, too_large);
      break;
    }
    if (got < chunk) {
      if (std::ferror(in) != 0) result = Failure(what, os::LastErrorText());
      break;
    }
  }
  std::fclose(in);
  if (!result.ok()) {
    bytes->clear();
    // clear() alone would keep the buffer, which may have grown to the whole limit.
    bytes->shrink_to_fit();
    return result;
  }
  // The string was enlarged for a full chunk before the last read; this cuts off the part that was
  // not filled.
  bytes->resize(used);
  return Status::Ok();
}

Status CopyFileTo(const std::string& source, const std::string& target, bool overwrite) {
  const std::string what = "Cannot copy " + Quoted(source) + " to " + Quoted(target);
  fs::perms permissions = fs::perms::unknown;
  LUMO_RETURN_IF_ERROR(CheckTransfer(what, source, target, overwrite, &permissions));
  LUMO_RETURN_IF_ERROR(CreateParentFolders(target));
  return CopyInto(source, target, permissions);
}

Status MoveFileTo(const std::string& source, const std::string& target, bool overwrite) {
  const std::string what = "Cannot move " + Quoted(source) + " to " + Quoted(target);
  fs::perms permissions = fs::perms::unknown;
  LUMO_RETURN_IF_ERROR(CheckTransfer(what, source, target, overwrite, &permissions));
  LUMO_RETURN_IF_ERROR(CreateParentFolders(target));
  // Within one volume this is the whole move, and no bytes are copied.
  if (os::AtomicReplace(source, target).ok()) return Status::Ok();

  // Another volume (or a rename the system refused): copy, then remove. Renaming the source
  // aside first proves it can be removed, so the copy is never left beside an undeletable
  // source; a failed copy renames it back.
  const std::string aside = AsideName(source);
  // From here until the copy is committed the content exists under the aside name, and CopyInto
  // reads it from there.
  if (const Status renamed = os::AtomicReplace(source, aside); !renamed.ok()) {
    return Failure(what, Quoted(source) + " cannot be removed from its folder (" +
                             renamed.message() + ")");
  }
  if (const Status copied = CopyInto(aside, target, permissions); !copied.ok()) {
    os::AtomicReplace(aside, source);
    return copied;
  }
  std::error_code error;
  // The target is complete by now, so the message says that the copy was made and where the
  // leftover file is.
  if (!fs::remove(PathFromUtf8(aside), error)) {
    return Failure(what, "the file was copied, but " + Quoted(aside) + " is left: " +
                             error.message());
  }
  return Status::Ok();
}

Status PathInfoOf(const std::string& path, PathInfo* info) {
  *info = PathInfo();
  const fs::path at = PathFromUtf8(path);
  std::error_code error;
  const fs::file_status status = fs::status(at, error);
  // A path that does not exist is an answer, not a failure: `exists` stays false and the status is
  // Ok.
  if (status.type() == fs::file_type::not_found) return Status::Ok();
  if (error) return Failure("Cannot look at " + Quoted(path), error.message());
  info->exists = true;
  info->is_dir = fs::is_directory(status);
  if (fs::is_regular_file(status)) {
    const uint64_t size = fs::file_size(at, error);
    // A size that cannot be read is given as 0 rather than failing the call.
    info->size = error ? 0 : size;
  }
  info->modified = ModifiedText(at);
  return Status::Ok();
}

Status ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string what = "Cannot list " + Quoted(path);
  const fs::path folder = PathFromUtf8(path);
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (status.type() == fs::file_type::not_found) return Failure(what, "no such folder");
  if (error) return Failure(what, error.message());
  if (!fs::is_directory(status)) return Failure(what, "it is a file, not a folder");

  fs::directory_iterator it(folder, error);
  // The increment reports through `error`, which ends the loop; the plain ++ would throw.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    FolderEntry entry;
    entry.name = PathToUtf8(it->path().filename());
    // Errors about a single entry are kept apart from `error`, so an entry that cannot be
    // examined, such as one removed meanwhile, is still listed by name and does not end the
    // listing.
    std::error_code detail;
    const fs::file_status entry_status = it->status(detail);  // links followed
    entry.is_dir = !detail && fs::is_directory(entry_status);
    if (!detail && fs::is_regular_file(entry_status)) {
      const uint64_t size = it->file_size(detail);
      entry.size = detail ? 0 : size;
    }
    entry.modified = ModifiedText(it->path());
    entries->push_back(std::move(entry));
  }
  if (error) {
    // A listing that broke off halfway is dropped, so the caller never takes part of a folder for
    // the whole.
    entries->clear();
    return Failure(what, error.message());
  }
  // Directory iteration has no defined order; sorting by name makes the result repeatable.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return Status::Ok();
}

Status CreateFolders(const std::string& path) {
  const std::string what = "Cannot create folder " + Quoted(path);
  const fs::path folder = PathFromUtf8(path);
  std::error_code error;
  fs::create_directories(folder, error);
  // The result is checked as well as the error code, so Ok means that the folder is there. A
  // folder that existed before also counts as success.
  if (!error && fs::is_directory(folder, error)) return Status::Ok();
  // A file where a folder of the path should be is the likeliest cause; name it.
  for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
    // Walks from the full path towards the root. For "a/b/c" where "a/b" is a file, "a/b/c" does
    // not exist, and "a/b" is the part named.
    std::error_code ignored;
    if (fs::exists(part, ignored) && !fs::is_directory(part, ignored)) {
      return Failure(what, Quoted(PathToUtf8(part)) + " is a file");
    }
    // A root is its own parent, so without this the loop would not end.
    if (part == part.parent_path()) break;
  }
  // `error` can be empty here, when the final check found no folder but the system reported
  // nothing.
  return Failure(what, error ? error.message() : "the system did not make it");
}

}  // namespace lumo
