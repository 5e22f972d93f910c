// The page form's request serving: how one `file:///` request of the page is answered from the
// application's archive folder, else from a file beside the executable, else from an absolute
// path on disk. No browser is involved: the form hands over the request's URI and passes the
// answer (or the absence of one) back to the engine.
//
// ResolveRequestPaths decides, without touching any file, what each step would look at;
// RequestServer runs the steps against the archive and the disk and reads the winner whole into
// memory. Every failure (a damaged entry, a locked file, memory) ends as an outcome, never as an
// exception, because the caller is an engine callback. On the gtk port the app's pages live
// under `lumo:///`; such a URI is read as the same path under `file:///`.
//
// The server borrows the archive (AppArchive, owned by start-up) and never owns it. Serving only
// reads, so any thread may serve, several at once, while the archive stays open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/engine.h"
#include "util/path_rules.h"

namespace lumo {

class EntryPrefetch;
class ZipArchive;

// The folder part of `exe_path` with its trailing delimiter ("C:\App\" or "/opt/app/"), the
// form AppDirPath takes; "" when the path has no folder part.
std::string ExecutableFolderOf(std::string_view exe_path, PathRules rules = kNativePathRules);

// The request URI in its `file:///` form: a `file:///` URI as it is, a `lumo:///` URI with its
// scheme replaced (schemes compared without regard to case); nullopt for anything else, which
// the form leaves to the engine (web addresses, `data:`, `file://host/`, ...).
std::optional<std::string> FileRequestUri(std::string_view request_uri);

// The MIME type the form serves for `relative_path`: the MIME table's type for its extension,
// except that ".js" (any case) is served as "application/javascript".
std::string ServedMimeType(std::string_view relative_path);

// "Content-Type: <mime_type>; charset=utf-8", the one header of every served response.
std::string ContentTypeHeader(std::string_view mime_type);

// What each serving step would look at for one request. An empty path means the step does not
// apply to this request and is skipped.
struct RequestPaths {
  std::string file_uri;  // the request in its file:/// form
  // Step 3: the URI after "file:///", cut at the first "?" or "#", every "%20" made a blank.
  // No other escape is decoded; slashes stay as sent.
  std::string relative_path;
  std::string mime_type;  // step 4, for whichever source answers
  // Step 5: AppDirName + "/" + relative path. Empty without AppDirName, for an empty relative
  // path (the archive folder itself) and for a path with a ".." segment.
  std::string archive_entry;
  // Step 6: AppDirPath + relative path, separators made "\" on Windows. Empty without
  // AppDirPath and for a path that could leave that folder (a ".." segment; on Windows also a
  // drive, a colon or a reserved device name such as CON or COM1).
  std::string beside_executable_path;
  // Step 7: the URI with only its scheme part removed, not cut and not decoded: "C:/a b/x.txt"
  // on Windows, "/home/u/x.txt" on POSIX (the "/" after "file://" kept). Empty when that is
  // not an absolute path (on Windows a drive-relative or folder-relative path would depend on
  // the process's working folder) or names a Windows device.
  std::string absolute_path;
};

// The paths of every step, or nullopt when the request is not a file request (FileRequestUri).
// `app_dir_path` gets a trailing delimiter when it lacks one.
std::optional<RequestPaths> ResolveRequestPaths(std::string_view request_uri,
                                                std::string_view app_dir_name,
                                                std::string_view app_dir_path,
                                                PathRules rules = kNativePathRules);

// An answer for the engine: status 200, reason "OK", the Content-Type line, the whole file.
using ResourceResponse = port::ResourceResponse;

enum class ServeOutcome {
  kServed,      // `response` holds the answer
  kNotHandled,  // not a file request: leave it to the engine untouched
  kNotFound,    // found nowhere: no response; the engine loads the URI itself (or fails it)
  kUnreadable,  // found, but its bytes could not be read whole: no response either
};

enum class ServeSource { kNone, kAppFolder, kArchive, kBesideExecutable, kAbsolutePath };

struct ServeResult {
  ServeOutcome outcome = ServeOutcome::kNotHandled;
  ServeSource source = ServeSource::kNone;  // where it was found (kServed, kUnreadable)
  std::string location;                     // the entry name or file path found
  std::string error;                        // kUnreadable: what went wrong, for a developer
  ResourceResponse response;                // kServed only
};

class RequestServer {
 public:
  // `archive` may be null (no archive assigned); `app_dir_name` is the archive folder of the
  // web application ("www"), `app_dir_path` the executable's folder (ExecutableFolderOf).
  // `app_folder`, when given (dev mode), is the project folder whose files stand in for the
  // archive folder's: a file found there is served before the archive is asked.
  RequestServer(ZipArchive* archive, std::string app_dir_name, std::string app_dir_path,
                PathRules rules = kNativePathRules, std::string app_folder = {});

  // Runs the serving steps for one request. A found entry or file ends the steps, whether its
  // bytes could be read or not: a damaged archive copy is not replaced by another file.
  // Reads only: several threads may serve at once (see ZipArchive::ReadItem for the archive).
  ServeResult Serve(std::string_view request_uri) const noexcept;

  // Entries read ahead of their requests (see EntryPrefetch): Serve takes an archive entry's
  // bytes from there when they are, waiting for the one being read. Set before serving starts.
  void SetPrefetch(std::shared_ptr<EntryPrefetch> prefetch) { prefetch_ = std::move(prefetch); }
  // The answer to a request whose archive entry has been read ahead and is ready; nullopt for
  // any other request, which Serve answers. Reads nothing: for the user-interface thread.
  std::optional<ServeResult> ServeIfReady(std::string_view request_uri) const noexcept;

  const std::string& app_dir_name() const { return app_dir_name_; }
  const std::string& app_dir_path() const { return app_dir_path_; }

 private:
  ServeResult ServeOrThrow(std::string_view request_uri) const;
  // The archive entry a request names: its index, or -1 (no such file, a folder, not an entry).
  int ArchiveIndexOf(const RequestPaths& paths) const;

  ZipArchive* archive_;
  std::string app_dir_name_;
  std::string app_dir_path_;
  PathRules rules_;
  std::string app_folder_;  // with a trailing delimiter, or empty
  std::shared_ptr<EntryPrefetch> prefetch_;
};

}  // namespace lumo
