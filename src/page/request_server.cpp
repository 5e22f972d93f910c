#include "page/request_server.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "archive/zip_reader.h"
#include "page/entry_prefetch.h"
#include "port/app_scheme.h"
#include "port/os/os_files.h"
#include "util/ascii.h"
#include "util/mime_table.h"
#include "util/str_utils.h"
#include "util/stream.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

// A served answer: the request's content type and the whole content.
ServeResult Served(ServeResult result, const RequestPaths& paths, std::vector<uint8_t> content) {
  result.outcome = ServeOutcome::kServed;
  result.response.headers = ContentTypeHeader(paths.mime_type);
  result.response.content = std::move(content);
  return result;
}

constexpr std::string_view kFileScheme = "file:///";

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Calls `segment` for every part of `path` between separators; stops at the first false.
template <typename SegmentFn>
bool AllSegments(std::string_view path, PathRules rules, SegmentFn segment) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i], rules)) {
      if (!segment(path.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an extension: Windows
// opens the device, not a file, and reading one could block the user-interface thread.
bool IsWindowsDeviceName(std::string_view segment) {
  std::string_view base = segment.substr(0, segment.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view name : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (EqualsIgnoringAsciiCase(base, name)) return true;
  }
  return base.size() == 4 &&
         (StartsWithIgnoringAsciiCase(base, "com") || StartsWithIgnoringAsciiCase(base, "lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

bool NotADevice(std::string_view segment) { return !IsWindowsDeviceName(segment); }

// On Windows a colon would name a drive or a stream, and a device name opens no file.
bool NamesPlainFiles(std::string_view path, PathRules rules) {
  if (rules != PathRules::kWindows) return true;
  return path.find(':') == std::string_view::npos && AllSegments(path, rules, NotADevice);
}

bool IsAbsolutePath(std::string_view path, PathRules rules) {
  if (rules == PathRules::kPosix) return !path.empty() && path[0] == '/';
  const char drive = path.empty() ? '\0' : LowerAscii(path[0]);
  return path.size() >= 3 && drive >= 'a' && drive <= 'z' && path[1] == ':' &&
         IsPathSeparator(path[2], rules) && AllSegments(path.substr(3), rules, NotADevice);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  // A folder, a device or a pipe is not served: reading one could block or never end.
  return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

// Reads the whole file; a short read or an open failure is reported, not thrown.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* file = os::OpenFile(path, "rb");
  if (!file) {
    *error = "Cannot open " + path + ": " + os::LastErrorText();
    return false;
  }
  bytes->clear();
  uint8_t block[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof(block), file)) > 0) {
    bytes->insert(bytes->end(), block, block + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) *error = "Cannot read " + path;
  return !failed;
}

}  // namespace

std::string ExecutableFolderOf(std::string_view exe_path, PathRules rules) {
  const size_t end =
      rules == PathRules::kWindows ? exe_path.find_last_of("\\/:") : exe_path.find_last_of('/');
  return end == std::string_view::npos ? std::string() : std::string(exe_path.substr(0, end + 1));
}

std::optional<std::string> FileRequestUri(std::string_view request_uri) {
  if (StartsWithIgnoringAsciiCase(request_uri, kFileScheme)) return std::string(request_uri);
  if (StartsWithIgnoringAsciiCase(request_uri, port::kAppSchemeRoot)) {
    return std::string(kFileScheme) + std::string(request_uri.substr(port::kAppSchemeRoot.size()));
  }
  return std::nullopt;
}

std::string ServedMimeType(std::string_view relative_path) {
  // Scripts always go out under one type, whatever the system registers for ".js".
  if (MimeTable::ExtensionOf(relative_path) == ".js") return "application/javascript";
  return StrUtils::GetFileMIMEType(relative_path);
}

std::string ContentTypeHeader(std::string_view mime_type) {
  return "Content-Type: " + std::string(mime_type) + "; charset=utf-8";
}

std::optional<RequestPaths> ResolveRequestPaths(std::string_view request_uri,
                                                std::string_view app_dir_name,
                                                std::string_view app_dir_path, PathRules rules) {
  std::optional<std::string> file_uri = FileRequestUri(request_uri);
  if (!file_uri) return std::nullopt;
  RequestPaths paths;
  paths.file_uri = std::move(*file_uri);
  // Only the leading scheme goes: removing "file:///" wherever it occurs would join a name
  // that merely contains it into another path.
  const std::string_view after_scheme = std::string_view(paths.file_uri).substr(kFileScheme.size());

  // Engines do not send fragments, but a "#" here still cannot be part of a file name.
  std::string relative(after_scheme.substr(0, after_scheme.find_first_of("?#")));
  relative = ReplaceAll(std::move(relative), "%20", " ");
  paths.mime_type = ServedMimeType(relative);

  // Engines resolve "." and ".." segments of the URLs they request, so a ".." here was sent on
  // purpose. The relative path is below the URL's root: a leading "/" still means inside.
  const bool inside = StaysInsideFolder(relative, InsideFolder::kNoClimb);
  if (inside && !app_dir_name.empty() && !relative.empty()) {
    paths.archive_entry = std::string(app_dir_name) + "/" + relative;
  }
  if (inside && NamesPlainFiles(relative, rules) && !app_dir_path.empty()) {
    paths.beside_executable_path =
        WithTrailingDelimiter(std::string(app_dir_path), rules) +
        (rules == PathRules::kWindows ? ReplaceAll(relative, "/", "\\") : relative);
  }

  std::string absolute(after_scheme);
  if (rules == PathRules::kPosix) absolute.insert(absolute.begin(), '/');
  if (absolute.find('\0') == std::string::npos && IsAbsolutePath(absolute, rules)) {
    paths.absolute_path = std::move(absolute);
  }
  paths.relative_path = std::move(relative);
  return paths;
}

RequestServer::RequestServer(ZipArchive* archive, std::string app_dir_name,
                             std::string app_dir_path, PathRules rules, std::string app_folder)
    : archive_(archive),
      app_dir_name_(std::move(app_dir_name)),
      app_dir_path_(std::move(app_dir_path)),
      rules_(rules),
      app_folder_(app_folder.empty() ? std::string()
                                     : WithTrailingDelimiter(std::move(app_folder), rules)) {}

ServeResult RequestServer::Serve(std::string_view request_uri) const noexcept {
  // The caller is an engine callback: nothing may leave it as an exception.
  try {
    return ServeOrThrow(request_uri);
  } catch (const std::exception& e) {
    ServeResult result;
    result.outcome = ServeOutcome::kUnreadable;
    result.error = e.what();
    return result;
  } catch (...) {
    ServeResult result;
    result.outcome = ServeOutcome::kUnreadable;
    result.error = "Unknown failure while serving the request";
    return result;
  }
}

int RequestServer::ArchiveIndexOf(const RequestPaths& paths) const {
  if (!archive_ || paths.archive_entry.empty()) return -1;
  const int index = archive_->FindFile(paths.archive_entry);
  if (index < 0 || archive_->Item(static_cast<size_t>(index)).IsDirectory()) return -1;
  return index;
}

std::optional<ServeResult> RequestServer::ServeIfReady(std::string_view request_uri) const noexcept {
  // Dev mode reads the project's folder first, so nothing read ahead may answer for it.
  if (!prefetch_ || !app_folder_.empty()) return std::nullopt;
  try {
    const std::optional<RequestPaths> paths =
        ResolveRequestPaths(request_uri, app_dir_name_, app_dir_path_, rules_);
    if (!paths) return std::nullopt;
    const int index = ArchiveIndexOf(*paths);
    if (index < 0) return std::nullopt;
    auto bytes = prefetch_->Take(static_cast<size_t>(index), EntryPrefetch::Wait::kNo);
    if (!bytes) return std::nullopt;
    ServeResult result;
    result.source = ServeSource::kArchive;
    result.location = paths->archive_entry;
    return Served(std::move(result), *paths, std::move(*bytes));
  } catch (...) {
    // Serve answers it, and tells what went wrong.
    return std::nullopt;
  }
}

ServeResult RequestServer::ServeOrThrow(std::string_view request_uri) const {
  ServeResult result;
  const std::optional<RequestPaths> paths =
      ResolveRequestPaths(request_uri, app_dir_name_, app_dir_path_, rules_);
  if (!paths) return result;

  auto finish = [&](ServeSource source, std::string location, std::vector<uint8_t>* content,
                    bool read_ok) {
    result.source = source;
    result.location = std::move(location);
    if (!read_ok) {
      result.outcome = ServeOutcome::kUnreadable;
      return result;
    }
    return Served(std::move(result), *paths, std::move(*content));
  };

  // Dev mode: the archive folder's files are read from the project's folder as they are now.
  if (!app_folder_.empty() && !paths->archive_entry.empty() &&
      NamesPlainFiles(paths->relative_path, rules_)) {
    const std::string path =
        app_folder_ + (rules_ == PathRules::kWindows ? ReplaceAll(paths->relative_path, "/", "\\")
                                                     : paths->relative_path);
    if (IsRegularFile(path)) {
      std::vector<uint8_t> content;
      const bool ok = ReadWholeFile(path, &content, &result.error);
      return finish(ServeSource::kAppFolder, path, &content, ok);
    }
  }

  if (const int index = ArchiveIndexOf(*paths); index >= 0) {
    if (prefetch_) {
      if (auto bytes = prefetch_->Take(static_cast<size_t>(index), EntryPrefetch::Wait::kIfUnderWay)) {
        return finish(ServeSource::kArchive, paths->archive_entry, &*bytes, true);
      }
    }
    const ZipItem& item = archive_->Item(static_cast<size_t>(index));
    const uint64_t expected_size = item.uncompressed_size;
    MemoryStream body;
    // One allocation for the whole entry; the recorded size is bounded by the archive's.
    if (archive_->Stream() != nullptr) {
      body.bytes().reserve(
          static_cast<size_t>(std::min<uint64_t>(expected_size, archive_->Stream()->Size())));
    }
    // ReadItem checks the CRC and answers the entry's failure here, leaving the item-failure
    // handler (whoever opened the archive) out of it.
    // An empty entry has no bytes to damage: it is served empty, whatever its password check.
    const Status st =
        expected_size == 0 ? Status::Ok() : archive_->ReadItem(static_cast<size_t>(index), body);
    bool ok = st.ok();
    if (!ok) {
      result.error = "Archive entry " + paths->archive_entry + ": " + st.message();
    } else if (body.bytes().size() != expected_size) {
      ok = false;
      result.error = "Archive entry " + paths->archive_entry + " is shorter than recorded";
    }
    return finish(ServeSource::kArchive, paths->archive_entry, &body.bytes(), ok);
  }

  for (const auto& [source, path] :
       {std::pair{ServeSource::kBesideExecutable, &paths->beside_executable_path},
        std::pair{ServeSource::kAbsolutePath, &paths->absolute_path}}) {
    if (path->empty() || !IsRegularFile(*path)) continue;
    std::vector<uint8_t> content;
    const bool ok = ReadWholeFile(*path, &content, &result.error);
    return finish(source, *path, &content, ok);
  }

  result.outcome = ServeOutcome::kNotFound;
  return result;
}

}  // namespace lumo
