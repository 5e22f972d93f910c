// The packager's work behind the lumo-pack command line: building a packaged
// executable (runtime + enciphered application archive), listing and
// extracting the archive of a packaged executable. Each operation reports
// failure as a Status whose message names the file or entry at fault and
// leaves no partial output behind. A build depends only on its inputs: the
// same files and options give the same bytes. Call each operation from one
// thread; a build reads and prepares the application's files on worker threads
// of its own, which have ended when it returns.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtimes.h"
#include "util/status.h"

namespace lumo::pack {

// Progress of a long operation: a phase name, then bytes done of bytes total.
struct Progress {
  std::function<void(const std::string& phase, uint64_t total)> begin;
  std::function<void(uint64_t done)> advance;
  std::function<void()> end;
};

struct BuildOptions {
  std::string ini_path;
  std::string app_dir;
  std::string output_path;
  std::string script_path;  // empty: the script entry is zero-length
  std::string runtime_path;
  // The system the package is for, when asked for: a runtime of another kind is refused.
  std::optional<Target> target;
  // Every entry's time, in UTC (SOURCE_DATE_EPOCH), when set; else each entry takes its file's
  // modification time, in local time, and the entries without a file take the ini's.
  std::optional<int64_t> entry_time;  // seconds since 1970
  std::string loader_path;  // empty: no loader entry
  // A Windows runtime packaged without a loader entry is refused unless this says it is meant.
  bool no_webview2_loader = false;
  std::string installer_path;  // empty: no installer entry
  // Deflates the entries that compress (CompressionFor); without it every entry is stored.
  bool compress = false;
  // Resources of a Windows runtime, changed in the packaged copy before the
  // archive is appended. A Linux package stores its icon (PNG, ICO or SVG) in
  // the archive instead, for its windows, tray icon and desktop entry.
  std::string icon_path;  // empty: the runtime's icon stays
  // Version-information values by key (see kVersionInfoKeys). When any is
  // given, the descriptive keys not given are emptied and FileVersion and
  // ProductVersion not given keep the runtime's values.
  std::vector<std::pair<std::string, std::string>> version_info;
};

struct BuildResult {
  std::vector<std::string> warnings;  // mistakes that still give a package, for the user
  size_t entries = 0;
  uint64_t archive_bytes = 0;
  uint64_t output_bytes = 0;
};

Status BuildPackage(const BuildOptions& options, const Progress& progress, BuildResult* result);

struct ListedEntry {
  std::string name;
  uint64_t size = 0;
  bool directory = false;
};

// The entries of a packaged executable's archive (or of a plain ZIP file).
Status ListPackage(const std::string& packaged, std::vector<ListedEntry>* entries);

// The bytes of the entry `name` of a packaged executable's archive; NotFound when it has none.
Status ReadPackageEntry(const std::string& packaged, const std::string& name, std::string* bytes);

// Extracts every entry into `dir`. Names that would land outside `dir` are
// refused before anything is written.
Status ExtractPackage(const std::string& packaged, const std::string& dir, size_t* files_written);

}  // namespace lumo::pack
