#include "packager.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include "archive/exe_utils.h"
#include "archive/image_end.h"
#include "archive/pe_version_info.h"
#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "desktop/app_icon.h"
#include "port/os/os_files.h"
#include "settings/app_id.h"
#include "settings/ini_file.h"
#include "startup/archive_password.h"
#include "util/path_rules.h"
#include "util/stream.h"
#include "util/utf8_path.h"
#include "util/worker_pool.h"

namespace fs = std::filesystem;

namespace lumo::pack {
namespace {

// A file to be removed when it goes out of scope, unless kept.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!kept_) {
      std::error_code ec;
      fs::remove(PathFromUtf8(path_), ec);
    }
  }
  const std::string& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

std::string RandomSuffix() {
  std::random_device random;
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(kDigits[random() % 16]);
  return s;
}

// The entry time of a file: the fixed time when one is given, else the file's own.
class EntryTimes {
 public:
  explicit EntryTimes(std::optional<int64_t> fixed) : fixed_(fixed) {}

  DosDateTime Of(const fs::path& path) const {
    if (fixed_) return ToDosDateTimeUtc(*fixed_);
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    // A file whose time cannot be read (it was there a moment ago) is dated like one from
    // before 1980, not with the clock, which would differ from one build to the next.
    if (ec) return ToDosDateTime(0);
    const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(t));
    return ToDosDateTime(std::chrono::system_clock::to_time_t(system));
  }

 private:
  std::optional<int64_t> fixed_;
};

Status RequireFile(const std::string& path, const std::string& what) {
  std::error_code ec;
  const fs::path file = PathFromUtf8(path);
  if (fs::is_directory(file, ec)) {
    return Status::InvalidArgument(what + " " + path + " is a folder, not a file");
  }
  if (!fs::is_regular_file(file, ec)) return Status::NotFound(what + " not found: " + path);
  return Status::Ok();
}

// The application folder's name inside the archive: "/" separators, no
// leading or trailing separator, nothing that climbs out of the archive root.
Status NormalizeDirName(std::string dir_name, std::string* result) {
  std::replace(dir_name.begin(), dir_name.end(), '\\', '/');
  while (!dir_name.empty() && dir_name.back() == '/') dir_name.pop_back();
  while (!dir_name.empty() && dir_name.front() == '/') dir_name.erase(0, 1);
  if (dir_name.empty() || !StaysInsideFolder(dir_name + "/", InsideFolder::kRelativeName)) {
    return Status::InvalidArgument("DirName \"" + dir_name +
                                   "\" in the ini must be a relative folder name such as www");
  }
  *result = dir_name;
  return Status::Ok();
}

struct AppEntry {
  std::string name;  // inside the archive, under the application folder
  fs::path path;
  bool directory;
  uint64_t size;  // as listed; the file is read to its end when packed
};

Status CollectAppEntries(const fs::path& root, const std::string& prefix,
                         std::vector<AppEntry>* entries, uint64_t* total_bytes) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return Status::IOError("Cannot read folder " + PathToUtf8(root) + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Status::IOError("Cannot read folder " + PathToUtf8(root) + ": " + ec.message());
    const fs::path& path = it->path();
    // The iterator's paths extend `root`: the name follows from them without asking the
    // file system (fs::relative would resolve both paths, link by link, for every file).
    const std::string relative = GenericPathToUtf8(path.lexically_relative(root));
    if (it->is_directory(ec)) {
      entries->push_back({prefix + relative + "/", path, true, 0});
    } else if (it->is_regular_file(ec)) {
      const uint64_t size = it->file_size(ec);
      entries->push_back({prefix + relative, path, false, ec ? 0 : size});
      *total_bytes += size;
    }
  }
  std::sort(entries->begin(), entries->end(),
            [](const AppEntry& a, const AppEntry& b) { return a.name < b.name; });
  return Status::Ok();
}

// Files up to this size are read whole and prepared on worker threads; larger ones the
// writer streams itself.
constexpr uint64_t kWholeFileLimit = 8 << 20;

// The whole file at `path`, to its end, whatever size it was listed with.
Status ReadWholeFile(const fs::path& path, uint64_t listed_size, std::string* bytes) {
  const std::string utf8 = PathToUtf8(path);
  std::FILE* file = os::OpenFile(utf8, "rb");
  if (file == nullptr) return Status::IOError("Cannot open " + utf8 + ": " + os::LastErrorText());
  // One byte more than listed, to see a file that grew without a second read.
  bytes->resize(static_cast<size_t>(listed_size) + 1);
  size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
  while (got == bytes->size()) {
    bytes->resize(bytes->size() * 2);
    got += std::fread(bytes->data() + got, 1, bytes->size() - got, file);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Status::IOError("Cannot read " + utf8);
  bytes->resize(got);
  return Status::Ok();
}

// Reads and prepares (compresses, enciphers) the small files among the application's
// entries on worker threads, a bounded window ahead of the writer, which takes them in
// order: the archive's bytes do not depend on which thread prepared what. The writer's
// thread calls Take; the workers only fill their slots.
class FilePreparer {
 public:
  FilePreparer(const std::vector<AppEntry>& entries, const EntryTimes& times,
               std::string password, bool compress)
      : entries_(entries),
        times_(times),
        password_(std::move(password)),
        compress_(compress),
        slots_(entries.size()),
        pool_(WorkerPool::ThreadsForCores(kMaxThreads)) {}

  static bool Prepares(const AppEntry& entry) {
    return !entry.directory && entry.size <= kWholeFileLimit;
  }

  // The prepared entry `index` (one that Prepares), once its worker is done.
  Status Take(size_t index, PreparedEntry* entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    SubmitAhead(index);
    done_.wait(lock, [&] { return slots_[index].done; });
    Slot slot = std::exchange(slots_[index], Slot());
    ahead_bytes_ -= entries_[index].size;
    if (!slot.status.ok()) return slot.status;
    *entry = std::move(slot.entry);
    return Status::Ok();
  }

 private:
  static constexpr size_t kMaxThreads = 4;
  // How far the workers may run ahead of the writer: entries, and bytes of content.
  static constexpr size_t kAheadEntries = 512;
  static constexpr uint64_t kAheadBytes = 64 << 20;
  // The most files, and about the most bytes, one task prepares.
  static constexpr size_t kRunFiles = 32;
  static constexpr uint64_t kRunBytes = 1 << 20;

  struct Slot {
    bool done = false;
    Status status;
    PreparedEntry entry;
  };

  // Submits the entries from the next one not submitted up to the window past `taking`, a run
  // of files to a task, so that the threads wake once for each run rather than for each file.
  // Called with the lock held.
  void SubmitAhead(size_t taking) {
    auto room = [&] {
      return next_ < entries_.size() && next_ < taking + kAheadEntries &&
             (next_ <= taking || ahead_bytes_ < kAheadBytes);
    };
    while (room()) {
      std::vector<size_t> run;
      uint64_t run_bytes = 0;
      for (; room() && run.size() < kRunFiles && run_bytes < kRunBytes; ++next_) {
        if (!Prepares(entries_[next_])) continue;
        run.push_back(next_);
        run_bytes += entries_[next_].size;
        ahead_bytes_ += entries_[next_].size;
      }
      if (!run.empty()) pool_.Submit([this, run = std::move(run)] { Prepare(run); });
    }
  }

  // On a worker thread.
  void Prepare(const std::vector<size_t>& run) {
    std::vector<Slot> results(run.size());
    std::string content;
    for (size_t i = 0; i < run.size(); ++i) {
      const AppEntry& file = entries_[run[i]];
      Slot& result = results[i];
      result.status = ReadWholeFile(file.path, file.size, &content);
      if (result.status.ok()) {
        const Compression compression =
            compress_ ? CompressionFor(file.name) : Compression::kStore;
        result.status = PrepareEntry(password_, file.name, content, times_.Of(file.path),
                                     compression, &result.entry);
      }
      result.done = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < run.size(); ++i) slots_[run[i]] = std::move(results[i]);
    }
    done_.notify_all();
  }

  const std::vector<AppEntry>& entries_;
  const EntryTimes& times_;
  const std::string password_;
  const bool compress_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Slot> slots_;
  size_t next_ = 0;
  uint64_t ahead_bytes_ = 0;
  // Last: destroyed first, so that a worker still running never outlives the slots.
  WorkerPool pool_;
};

Status CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(PathFromUtf8(from), PathFromUtf8(to), fs::copy_options::overwrite_existing, ec);
  if (ec) return Status::IOError("Cannot copy " + from + " to " + to + ": " + ec.message());
  return Status::Ok();
}

// Opens the archive of a packaged executable, or a plain ZIP file as it is.
struct OpenedPackage {
  os::MappedFile bytes;
  ZipArchive archive;
};

Status OpenPackage(const std::string& path, OpenedPackage* package) {
  if (os::FileSizeOf(path) < 0) return Status::NotFound("File not found: " + path);
  ExeUtils exe(path);
  uint64_t image_end = 0;
  if (exe.ImageEndOffset(&image_end).ok()) {
    Status st = exe.GetZipFromExe(package->bytes);
    if (!st.ok()) {
      return Status::InvalidArgument(path + " carries no application archive (" + st.message() +
                                     ")");
    }
  } else {
    LUMO_RETURN_IF_ERROR(package->bytes.Open(path, 0, static_cast<uint64_t>(os::FileSizeOf(path))));
  }
  package->archive.SetPassword(ArchivePassword());
  Status st = package->archive.SetStream(&package->bytes);
  if (!st.ok())
    return Status::Corruption("Cannot open the archive of " + path + ": " + st.message());
  return Status::Ok();
}

std::string VersionKeyList() {
  std::string keys;
  for (std::string_view key : kVersionInfoKeys) {
    keys += (keys.empty() ? "" : ", ") + std::string(key);
  }
  return keys;
}

// The version values the build writes: the given ones, the descriptive keys
// not given emptied, the two version numbers not given left as they are.
Status VersionValuesOf(const BuildOptions& options, VersionValues* values) {
  for (const auto& [key, value] : options.version_info) {
    const int index = VersionInfoKeyIndex(key);
    if (index < 0) {
      return Status::InvalidArgument("Unknown version-information key \"" + key +
                                     "\"; the keys are " + VersionKeyList());
    }
    if ((*values)[index]) {
      return Status::InvalidArgument("The version-information key " +
                                     std::string(kVersionInfoKeys[index]) + " is given twice");
    }
    (*values)[index] = value;
  }
  for (size_t i = 0; i < values->size(); ++i) {
    const bool version_number =
        kVersionInfoKeys[i] == "FileVersion" || kVersionInfoKeys[i] == "ProductVersion";
    if (!(*values)[i] && !version_number) (*values)[i] = std::string();
  }
  return Status::Ok();
}

// `status` with every mention of the file `from` naming `to` instead.
Status Renamed(const Status& status, const std::string& from, const std::string& to) {
  std::string message = status.message();
  for (size_t at = message.find(from); at != std::string::npos;
       at = message.find(from, at + to.size())) {
    message.replace(at, from.size(), to);
  }
  return status.WithMessage(std::move(message));
}

// Gives the packaged copy of a Windows runtime its icon and version
// information; the archive is appended afterwards, at the new image end.
// Failures name the runtime, not the temporary copy.
Status EditRuntimeResources(const BuildOptions& options, const VersionValues& values,
                            const std::string& exe_path) {
  ExeUtils exe_utils(exe_path);
  if (!options.icon_path.empty()) {
    Status st = exe_utils.ChangeExeIcon(exe_path, options.icon_path);
    if (!st.ok()) return Renamed(st, exe_path, options.runtime_path);
  }
  if (!options.version_info.empty()) {
    Status st = exe_utils.UpdateExeInfo(exe_path, values);
    if (!st.ok()) return Renamed(st, exe_path, options.runtime_path);
  }
  FileInputStream edited;
  LUMO_RETURN_IF_ERROR(edited.Open(exe_path));
  uint64_t image_end = 0;
  LUMO_RETURN_IF_ERROR(FindImageEnd(edited, &image_end));
  if (image_end != edited.Size()) {
    return Status::Corruption(
        "The runtime's image does not end where its file ends after its resources changed");
  }
  return Status::Ok();
}

// The icon of a Linux package, checked as the runtime will read it, and its archive entry.
Status ReadAppIcon(const std::string& path, std::string* bytes, std::string* entry_name) {
  const int64_t size = os::FileSizeOf(path);
  if (size > static_cast<int64_t>(kMaxAppIconFileSize)) {
    return Status::InvalidArgument("Icon file is too large: " + path + " has " +
                                   std::to_string(size) + " bytes, at most " +
                                   std::to_string(kMaxAppIconFileSize) + " are allowed");
  }
  Status st = ReadFileToString(path, bytes);
  if (!st.ok()) return Status::IOError("Icon file cannot be read: " + path + ": " + st.message());
  std::vector<IconPicture> pictures;
  st = IconPicturesOf(*bytes, &pictures);
  if (!st.ok()) {
    return Status::InvalidArgument("Icon file is invalid: " + path + ": " + st.message());
  }
  *entry_name = IconEntryName(SniffIconFormat(*bytes));
  return Status::Ok();
}

}  // namespace

Status BuildPackage(const BuildOptions& options, const Progress& progress, BuildResult* result) {
  // Check every input before writing anything.
  LUMO_RETURN_IF_ERROR(RequireFile(options.ini_path, "Settings file"));
  std::string ini_bytes;
  LUMO_RETURN_IF_ERROR(ReadFileToString(options.ini_path, &ini_bytes));
  IniFile ini;
  ini.LoadFromBytes(ini_bytes);
  for (const char* key : {"ID", "Name", "DirName"}) {
    if (ini.ReadString("App", key, "").empty()) {
      return Status::InvalidArgument(std::string("The ini file ") + options.ini_path +
                                     " has no value for " + key + " in section [App]");
    }
  }
  // The ID names the application's data folder and its instance lock on the user's machine.
  if (Status id = CheckAppId(ini.ReadString("App", "ID", "")); !id.ok()) {
    return Status::InvalidArgument(options.ini_path + ": " + id.message());
  }
  std::string dir_name;
  LUMO_RETURN_IF_ERROR(NormalizeDirName(ini.ReadString("App", "DirName", ""), &dir_name));

  std::error_code ec;
  const fs::path app_dir = PathFromUtf8(options.app_dir);
  if (!fs::is_directory(app_dir, ec)) {
    if (fs::exists(app_dir, ec)) {
      return Status::InvalidArgument("The application folder " + options.app_dir +
                                     " is a file, not a folder");
    }
    return Status::NotFound("Application folder not found: " + options.app_dir);
  }
  const std::string index_page = ini.ReadString("App", "IndexHtml", "index.html");
  if (!fs::is_regular_file(app_dir / PathFromUtf8(index_page), ec)) {
    result->warnings.push_back("the application folder " + options.app_dir + " has no " +
                               index_page + " (IndexHtml): the package opens on a missing page");
  }
  LUMO_RETURN_IF_ERROR(RequireFile(options.runtime_path, "Runtime"));
  if (!options.script_path.empty())
    LUMO_RETURN_IF_ERROR(RequireFile(options.script_path, "Script"));
  if (!options.loader_path.empty()) {
    LUMO_RETURN_IF_ERROR(RequireFile(options.loader_path, "WebView2 loader"));
  }
  if (!options.installer_path.empty()) {
    LUMO_RETURN_IF_ERROR(RequireFile(options.installer_path, "WebView2 installer"));
  }

  VersionValues version_values;
  LUMO_RETURN_IF_ERROR(VersionValuesOf(options, &version_values));
  bool edit_resources = !options.icon_path.empty() || !options.version_info.empty();
  if (!options.icon_path.empty()) LUMO_RETURN_IF_ERROR(RequireFile(options.icon_path, "Icon file"));
  std::string icon_bytes, icon_entry;  // a Linux package's icon, stored in its archive

  // The archive must begin exactly at the runtime's image end.
  {
    FileInputStream runtime;
    LUMO_RETURN_IF_ERROR(runtime.Open(options.runtime_path));
    uint64_t image_end = 0;
    Status st = FindImageEnd(runtime, &image_end);
    if (!st.ok()) return Status::InvalidArgument(options.runtime_path + ": " + st.message());
    if (runtime.Size() != image_end) {
      return Status::InvalidArgument(
          "The runtime " + options.runtime_path + " already carries " +
          std::to_string(runtime.Size() - std::min(runtime.Size(), image_end)) +
          " bytes after its image; use a runtime straight from the build");
    }
    const std::optional<Target> kind = RuntimeKind(options.runtime_path);
    const bool windows_runtime = kind == Target::kWindows;
    if (options.target && kind != options.target) {
      return Status::InvalidArgument(
          "--target " + std::string(TargetName(*options.target)) + " needs a " +
          SystemName(*options.target) + " runtime; " + options.runtime_path + " is " +
          (kind ? "a " + SystemName(*kind) + " one" : "a runtime of neither system"));
    }
    if (!options.version_info.empty() && !windows_runtime) {
      return Status::InvalidArgument("--version-info changes a Windows runtime; " +
                                     options.runtime_path + " is not a Windows executable");
    }
    if (!options.icon_path.empty() && !windows_runtime) {
      LUMO_RETURN_IF_ERROR(ReadAppIcon(options.icon_path, &icon_bytes, &icon_entry));
      edit_resources = false;
    }
    // The Windows runtime reaches the browser engine only through the loader library.
    if (windows_runtime && options.loader_path.empty() && !options.no_webview2_loader) {
      return Status::InvalidArgument(
          "A Windows package needs --webview2-loader FILE (the x86 WebView2Loader.dll of the "
          "WebView2 SDK): without it the package can never start. Give --no-webview2-loader "
          "if the package is meant to have none");
    }
  }

  std::vector<AppEntry> app_entries;
  uint64_t total_bytes = ini_bytes.size() + icon_bytes.size();
  LUMO_RETURN_IF_ERROR(CollectAppEntries(app_dir, dir_name + "/", &app_entries, &total_bytes));
  for (const std::string* extra :
       {&options.script_path, &options.loader_path, &options.installer_path}) {
    if (!extra->empty()) total_bytes += static_cast<uint64_t>(os::FileSizeOf(*extra));
  }

  const fs::path output = PathFromUtf8(options.output_path);
  if (fs::is_directory(output, ec)) {
    return Status::InvalidArgument("The output " + options.output_path + " is a folder");
  }
  TempFile exe_file(options.output_path + ".partial-" + RandomSuffix());

  // 1. The runtime's copy, with its resources changed before anything follows its image.
  LUMO_RETURN_IF_ERROR(CopyFile(options.runtime_path, exe_file.path()));
  if (edit_resources) {
    LUMO_RETURN_IF_ERROR(EditRuntimeResources(options, version_values, exe_file.path()));
  }

  // 2. The archive, written straight after the runtime's image (its offsets count from its
  // own first byte).
  {
    FileOutputStream out;
    LUMO_RETURN_IF_ERROR(out.OpenForAppend(exe_file.path()));
    ZipWriter writer(out, ArchivePassword());
    uint64_t done = 0;
    if (progress.begin) progress.begin("Packing", total_bytes);
    writer.SetOnProgress([&](uint64_t n) {
      done += n;
      if (progress.advance) progress.advance(done);
    });
    // The compression an entry of this name gets.
    auto compression = [&](std::string_view name) {
      return options.compress ? CompressionFor(name) : Compression::kStore;
    };
    const EntryTimes times(options.entry_time);
    const DosDateTime ini_time = times.Of(PathFromUtf8(options.ini_path));
    LUMO_RETURN_IF_ERROR(writer.AddBytes("lumo.ini", ini_bytes, ini_time, compression("lumo.ini")));
    LUMO_RETURN_IF_ERROR(writer.AddDirectory(dir_name + "/", times.Of(app_dir)));
    FilePreparer preparer(app_entries, times, ArchivePassword(), options.compress);
    for (size_t i = 0; i < app_entries.size(); ++i) {
      const AppEntry& entry = app_entries[i];
      if (FilePreparer::Prepares(entry)) {
        PreparedEntry prepared;
        LUMO_RETURN_IF_ERROR(preparer.Take(i, &prepared));
        LUMO_RETURN_IF_ERROR(writer.AddPrepared(std::move(prepared)));
        continue;
      }
      const DosDateTime when = times.Of(entry.path);
      if (entry.directory) {
        LUMO_RETURN_IF_ERROR(writer.AddDirectory(entry.name, when));
        continue;
      }
      FileInputStream file;
      Status st = file.Open(PathToUtf8(entry.path));
      if (st.ok()) st = writer.AddFile(entry.name, file, when, compression(entry.name));
      if (!st.ok()) return st;
    }
    if (options.script_path.empty()) {
      LUMO_RETURN_IF_ERROR(writer.AddBytes("lumo-webviewjs", "", ini_time));
    } else {
      FileInputStream file;
      LUMO_RETURN_IF_ERROR(file.Open(options.script_path));
      LUMO_RETURN_IF_ERROR(writer.AddFile("lumo-webviewjs", file,
                                          times.Of(PathFromUtf8(options.script_path)),
                                          compression("lumo-webviewjs")));
    }
    if (!icon_entry.empty()) {
      LUMO_RETURN_IF_ERROR(writer.AddBytes(icon_entry, icon_bytes,
                                           times.Of(PathFromUtf8(options.icon_path)),
                                           compression(icon_entry)));
    }
    const std::pair<const std::string*, const char*> webview2[] = {
        {&options.loader_path, "WebView2LoaderWin32.dll"},
        {&options.installer_path, "WebView2Installer.exe"}};
    for (const auto& [path, entry_name] : webview2) {
      if (path->empty()) continue;
      FileInputStream file;
      LUMO_RETURN_IF_ERROR(file.Open(*path));
      LUMO_RETURN_IF_ERROR(writer.AddFile(entry_name, file, times.Of(PathFromUtf8(*path)),
                                          compression(entry_name)));
    }
    LUMO_RETURN_IF_ERROR(writer.Finish());
    LUMO_RETURN_IF_ERROR(out.Close());
    if (progress.end) progress.end();
    result->entries = writer.entry_count();
    result->archive_bytes = writer.bytes_written();
  }

  LUMO_RETURN_IF_ERROR(os::MakeExecutable(exe_file.path()));
  LUMO_RETURN_IF_ERROR(os::AtomicReplace(exe_file.path(), options.output_path));
  exe_file.Keep();
  result->output_bytes = static_cast<uint64_t>(os::FileSizeOf(options.output_path));
  return Status::Ok();
}

Status ListPackage(const std::string& packaged, std::vector<ListedEntry>* entries) {
  OpenedPackage package;
  LUMO_RETURN_IF_ERROR(OpenPackage(packaged, &package));
  for (size_t i = 0; i < package.archive.Count(); ++i) {
    const ZipItem& item = package.archive.Item(i);
    entries->push_back({std::string(item.name), item.uncompressed_size, item.IsDirectory()});
  }
  return Status::Ok();
}

Status ExtractPackage(const std::string& packaged, const std::string& dir, size_t* files_written) {
  OpenedPackage package;
  LUMO_RETURN_IF_ERROR(OpenPackage(packaged, &package));
  ZipArchive& archive = package.archive;
  for (size_t i = 0; i < archive.Count(); ++i) {
    const std::string name(archive.Item(i).name);
    if (!StaysInsideFolder(name, InsideFolder::kRelativeName)) {
      return Status::InvalidArgument("Refusing to extract \"" + name +
                                     "\": it would be written outside " + dir);
    }
  }
  std::string failure;
  archive.SetOnItemFailure([&](const ZipItem& item, ZipError, const std::string& message) {
    failure = std::string(item.name) + ": " + message;
  });
  const fs::path root = PathFromUtf8(dir);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return Status::IOError("Cannot create " + dir + ": " + ec.message());
  *files_written = 0;
  for (size_t i = 0; i < archive.Count(); ++i) {
    const ZipItem& item = archive.Item(i);
    const fs::path target = root / PathFromUtf8(std::string(item.name));
    if (item.IsDirectory()) {
      fs::create_directories(target, ec);
      if (ec) return Status::IOError("Cannot create " + PathToUtf8(target) + ": " + ec.message());
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Status::IOError("Cannot create " + PathToUtf8(target) + ": " + ec.message());
    TempFile partial(PathToUtf8(target) + ".partial");
    FileOutputStream out;
    LUMO_RETURN_IF_ERROR(out.Open(partial.path()));
    // Extract this very item, even when a later entry carries the same name.
    failure.clear();
    LUMO_RETURN_IF_ERROR(archive.ExtractItemAt(i, out));
    LUMO_RETURN_IF_ERROR(out.Close());
    if (!failure.empty()) return Status::Corruption("Cannot extract " + failure);
    LUMO_RETURN_IF_ERROR(os::AtomicReplace(partial.path(), PathToUtf8(target)));
    partial.Keep();
    ++*files_written;
  }
  return Status::Ok();
}

Status ReadPackageEntry(const std::string& packaged, const std::string& name, std::string* bytes) {
  OpenedPackage package;
  LUMO_RETURN_IF_ERROR(OpenPackage(packaged, &package));
  const int index = package.archive.FindFile(name);
  if (index < 0) return Status::NotFound(packaged + " has no entry " + name);
  MemoryStream out;
  Status st = package.archive.ReadItem(static_cast<size_t>(index), out);
  if (!st.ok()) {
    return Status::Corruption("Cannot extract " + name + " of " + packaged + ": " + st.message());
  }
  *bytes = out.ToString();
  return Status::Ok();
}

}  // namespace lumo::pack
