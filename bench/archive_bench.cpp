// archive_bench: the archive reader (ZipArchive) against libzip doing the
// same work in the same process.
//
//   open     open and index archives of 10,000 and 100,000 entries held in
//            memory, then look up every name once
//   read     read an enciphered stored 256 MiB entry (decipher + CRC)
//   rss      resident memory added by opening a packaged executable with a
//            512 MiB archive and finding every entry, each side measured in
//            a fresh child process
//
// Usage: archive_bench [open] [read] [rss]   (all three when none is named)
// Results are rows on stdout (see bench_common.h); progress goes to stderr.
// The child mode `archive_bench --rss-child lumo|libzip FILE` is internal.
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/exe_utils.h"
#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "bench_common.h"
#include "port/os/os_files.h"
#include "util/stream.h"

namespace lumo::bench {
namespace {

constexpr char kPassword[] = "bench-password";
constexpr char kLibzip[] = "libzip";
// 2024-06-01 12:00:00; fixed so both readers derive the same check byte.
constexpr DosDateTime kWhen{12 << 11, ((2024 - 1980) << 9) | (6 << 5) | 1};
constexpr uint64_t kMiB = 1024 * 1024;

std::string WithThousands(size_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

std::string LibzipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// libzip over bytes in memory; the buffer is not copied and must outlive the archive.
zip_t* LibzipOpenBuffer(const uint8_t* data, uint64_t size, std::string* why) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) {
    *why = LibzipErrorText(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    *why = LibzipErrorText(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  return archive;
}

// ---------------------------------------------------------------------------
// open: open + index, then one lookup of every name.

struct IndexArchive {
  MemoryStream zip;
  std::vector<std::string> names;
};

Status BuildIndexArchive(size_t count, IndexArchive* archive) {
  ZipWriter writer(archive->zip, kPassword);
  archive->names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name =
        "www/dir" + std::to_string(i / 100) + "/file" + std::to_string(i % 100) + ".js";
    const std::string content =
        "export const v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    LUMO_RETURN_IF_ERROR(writer.AddBytes(name, content, kWhen));
    archive->names.push_back(std::move(name));
  }
  return writer.Finish();
}

// Both readers must see every entry where it was written before anything is timed.
Status CheckIndexArchive(const IndexArchive& archive) {
  ZipArchive kit;
  kit.SetPassword(kPassword);
  LUMO_RETURN_IF_ERROR(kit.SetStream(&archive.zip));
  if (kit.Count() != archive.names.size()) {
    return Status::Corruption("lumo counts " + std::to_string(kit.Count()) + " entries");
  }
  for (size_t i = 0; i < archive.names.size(); ++i) {
    if (kit.FindFile(archive.names[i]) != static_cast<int>(i)) {
      return Status::Corruption("lumo does not find " + archive.names[i]);
    }
  }
  std::string why;
  zip_t* za = LibzipOpenBuffer(archive.zip.Data(), archive.zip.Size(), &why);
  if (!za) return Status::Corruption("libzip cannot open the archive: " + why);
  Status st;
  if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(archive.names.size())) {
    st = Status::Corruption("libzip counts " + std::to_string(zip_get_num_entries(za, 0)) +
                            " entries");
  }
  for (size_t i = 0; st.ok() && i < archive.names.size(); ++i) {
    if (zip_name_locate(za, archive.names[i].c_str(), 0) != static_cast<zip_int64_t>(i)) {
      st = Status::Corruption("libzip does not find " + archive.names[i]);
    }
  }
  zip_discard(za);
  return st;
}

void BenchOpen(size_t count, int repetitions, bool* failed) {
  const std::string label = WithThousands(count) + " entries";
  const std::string open_row = "open+index " + label;
  const std::string lookup_row = "open+index+find all " + label;
  std::fprintf(stderr, "open: building an archive of %s entries\n", WithThousands(count).c_str());
  IndexArchive archive;
  Status st = BuildIndexArchive(count, &archive);
  if (st.ok()) st = CheckIndexArchive(archive);
  if (!st.ok()) {
    EmitError(open_row, kLibzip, "<=0.5x", st.message());
    EmitError(lookup_row, kLibzip, "<=0.5x", st.message());
    *failed = true;
    return;
  }
  const uint8_t* data = archive.zip.Data();
  const uint64_t size = archive.zip.Size();
  std::fprintf(stderr, "open: %.1f MiB archive, %d repetitions\n", static_cast<double>(size) / kMiB,
               repetitions);

  std::vector<double> ours_open, theirs_open, ours_lookup, theirs_lookup;
  int64_t found = 0;  // keeps the lookups observable
  // The two sides take turns so that a slow moment of the machine hits both.
  for (int r = 0; r < repetitions; ++r) {
    {
      std::unique_ptr<ZipArchive> kit;
      ours_open.push_back(Seconds([&] {
        kit = std::make_unique<ZipArchive>();
        kit->SetPassword(kPassword);
        kit->SetStream(&archive.zip);
      }));
    }
    {
      std::string why;
      zip_t* za = nullptr;
      theirs_open.push_back(Seconds([&] { za = LibzipOpenBuffer(data, size, &why); }));
      zip_discard(za);
    }
    {
      std::unique_ptr<ZipArchive> kit;
      ours_lookup.push_back(Seconds([&] {
        kit = std::make_unique<ZipArchive>();
        kit->SetPassword(kPassword);
        kit->SetStream(&archive.zip);
        for (const std::string& name : archive.names) found += kit->FindFile(name);
      }));
    }
    {
      std::string why;
      zip_t* za = nullptr;
      theirs_lookup.push_back(Seconds([&] {
        za = LibzipOpenBuffer(data, size, &why);
        for (const std::string& name : archive.names) found += zip_name_locate(za, name.c_str(), 0);
      }));
      zip_discard(za);
    }
  }
  std::fprintf(stderr, "open: (checksum of indexes %" PRId64 ")\n", found);

  Row row;
  row.reference_name = kLibzip;
  row.unit = "ms";
  row.better = Better::kLower;
  row.target = 0.5;
  row.comparison = open_row;
  row.lumo = Median(ours_open) * 1e3;
  row.reference = Median(theirs_open) * 1e3;
  EmitRow(row);
  row.comparison = lookup_row;
  row.lumo = Median(ours_lookup) * 1e3;
  row.reference = Median(theirs_lookup) * 1e3;
  EmitRow(row);
}

// ---------------------------------------------------------------------------
// read: one enciphered stored entry of 256 MiB.

constexpr uint64_t kBigEntrySize = 256 * kMiB;
constexpr char kBigEntryName[] = "www/media/big.bin";
constexpr size_t kLibzipReadBlock = 1 << 20;

// Reads the whole entry with libzip into `sink`; libzip checks the CRC when the entry ends.
Status LibzipReadEntry(zip_t* za, const char* name, std::vector<uint8_t>& buffer,
                       VerifyingSink* verify, uint64_t* total) {
  zip_file_t* file = zip_fopen_encrypted(za, name, 0, kPassword);
  if (!file)
    return Status::IOError(std::string("libzip cannot open the entry: ") + zip_strerror(za));
  Status st;
  *total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      st = Status::Corruption(std::string("libzip read failed: ") + zip_file_strerror(file));
      break;
    }
    if (n == 0) break;
    if (verify) verify->Check(buffer.data(), static_cast<size_t>(n));
    *total += static_cast<uint64_t>(n);
  }
  zip_fclose(file);
  return st;
}

void BenchRead(int repetitions, bool* failed) {
  const std::string row_name = "read enciphered 256 MiB entry";
  const std::string target = ">=1.3x";
  std::fprintf(stderr, "read: writing a 256 MiB enciphered entry\n");
  const PatternStream plain(kBigEntrySize, 0x6C756D6F);
  MemoryStream zip;
  zip.bytes().reserve(kBigEntrySize + 4096);
  {
    ZipWriter writer(zip, kPassword);
    Status st = writer.AddFile(kBigEntryName, plain, kWhen);
    if (st.ok()) st = writer.Finish();
    if (!st.ok()) {
      EmitError(row_name, kLibzip, target, "cannot write the archive: " + st.message());
      *failed = true;
      return;
    }
  }

  ZipArchive kit;
  kit.SetPassword(kPassword);
  std::string failure;
  kit.SetOnItemFailure(
      [&failure](const ZipItem&, ZipError, const std::string& message) { failure = message; });
  Status st = kit.SetStream(&zip);
  std::string why;
  zip_t* za = LibzipOpenBuffer(zip.Data(), zip.Size(), &why);
  if (!st.ok() || !za) {
    EmitError(row_name, kLibzip, target, !st.ok() ? st.message() : "libzip: " + why);
    if (za) zip_discard(za);
    *failed = true;
    return;
  }

  // Once, untimed: both sides must produce exactly the bytes that went in.
  std::vector<uint8_t> buffer(kLibzipReadBlock);
  {
    VerifyingSink ours(plain);
    kit.ExtractToStream(kBigEntryName, ours);
    VerifyingSink theirs(plain);
    uint64_t total = 0;
    Status lib = LibzipReadEntry(za, kBigEntryName, buffer, &theirs, &total);
    std::string problem;
    if (!failure.empty())
      problem = "lumo: " + failure;
    else if (!ours.Matches())
      problem = "lumo read different bytes";
    else if (!lib.ok())
      problem = lib.message();
    else if (!theirs.Matches())
      problem = "libzip read different bytes";
    if (!problem.empty()) {
      EmitError(row_name, kLibzip, target, problem);
      zip_discard(za);
      *failed = true;
      return;
    }
  }
  std::fprintf(stderr, "read: both readers give the written bytes; %d repetitions\n", repetitions);

  std::vector<double> ours, theirs;
  for (int r = 0; r < repetitions; ++r) {
    CountingSink sink;
    ours.push_back(Seconds([&] { kit.ExtractToStream(kBigEntryName, sink); }));
    uint64_t total = 0;
    theirs.push_back(Seconds([&] { LibzipReadEntry(za, kBigEntryName, buffer, nullptr, &total); }));
    if (sink.bytes() != kBigEntrySize || total != kBigEntrySize || !failure.empty()) {
      EmitError(row_name, kLibzip, target, "a timed read came out short");
      zip_discard(za);
      *failed = true;
      return;
    }
  }
  zip_discard(za);

  const double mib = static_cast<double>(kBigEntrySize) / kMiB;
  Row row;
  row.comparison = row_name;
  row.reference_name = kLibzip;
  row.unit = "MiB/s";
  row.better = Better::kHigher;
  row.target = 1.3;
  row.lumo = mib / Median(ours);
  row.reference = mib / Median(theirs);
  EmitRow(row);
}

// ---------------------------------------------------------------------------
// rss: a packaged executable opened in a fresh process.

constexpr uint64_t kPackagedArchiveSize = 512 * kMiB;
constexpr uint64_t kPackagedEntrySize = 32 * 1024;

// Removes the file when it goes out of scope.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

Status MakePackagedExe(const std::string& self, TempFile* file) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/lumo-bench-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    return Status::IOError("Cannot create a file in " + pattern + ": " + os::LastErrorText());
  close(fd);
  file->path = pattern;

  std::error_code error;
  std::filesystem::copy_file(self, file->path, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return Status::IOError("Cannot copy " + self + ": " + error.message());
  if (ExeUtils(file->path).ExeHasAttachedStub()) {
    return Status::InvalidArgument(self + " already carries appended bytes");
  }

  // The archive goes straight after the image; its offsets count from its own start.
  FileOutputStream out;
  LUMO_RETURN_IF_ERROR(out.OpenForAppend(file->path));
  const PatternStream content(kPackagedArchiveSize, 0x7061636B);
  ZipWriter writer(out, kPassword);
  const uint64_t entries = kPackagedArchiveSize / kPackagedEntrySize;
  for (uint64_t i = 0; i < entries; ++i) {
    const SubStream data(content, i * kPackagedEntrySize, kPackagedEntrySize);
    const std::string name =
        "www/assets/dir" + std::to_string(i / 128) + "/file" + std::to_string(i % 128) + ".bin";
    LUMO_RETURN_IF_ERROR(writer.AddFile(name, data, kWhen));
  }
  LUMO_RETURN_IF_ERROR(writer.Finish());
  return out.Close();
}

// In the child: resident memory before and after opening the archive and
// finding every entry, printed as "before_kib after_kib entries_found".
int RssChild(const std::string& side, const std::string& path) {
  const int64_t before = VmRssKiB();
  size_t found = 0;
  if (side == "lumo") {
    os::MappedFile mapped;
    ExeUtils exe(path);
    Status st = exe.GetZipFromExe(mapped);
    ZipArchive kit;
    kit.SetPassword(kPassword);
    if (st.ok()) st = kit.SetStream(&mapped);
    if (!st.ok()) {
      std::fprintf(stderr, "rss child: %s\n", st.message().c_str());
      return 1;
    }
    for (size_t i = 0; i < kit.Count(); ++i) found += kit.FindFile(kit.Item(i).name) >= 0;
    const int64_t after = VmRssKiB();
    std::printf("%" PRId64 " %" PRId64 " %zu\n", before, after, found);
    return 0;
  }
  if (side == kLibzip) {
    uint64_t image_end = 0;
    Status st = ExeUtils(path).ImageEndOffset(&image_end);
    const int64_t size = os::FileSizeOf(path);
    if (!st.ok() || size <= static_cast<int64_t>(image_end)) {
      std::fprintf(stderr, "rss child: no appended archive in %s\n", path.c_str());
      return 1;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), image_end,
                                                  size - static_cast<int64_t>(image_end), &error);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
      if (source) zip_source_free(source);
      std::fprintf(stderr, "rss child: libzip: %s\n", LibzipErrorText(&error).c_str());
      return 1;
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
      found += name && zip_name_locate(za, name, 0) >= 0;
    }
    const int64_t after = VmRssKiB();
    std::printf("%" PRId64 " %" PRId64 " %zu\n", before, after, found);
    zip_discard(za);
    return 0;
  }
  std::fprintf(stderr, "rss child: unknown side %s\n", side.c_str());
  return 2;
}

// Runs this program as an rss child and returns the resident memory it added, in KiB.
Status SpawnRssChild(const std::string& self, const std::string& side, const std::string& path,
                     size_t expected_entries, int64_t* added_kib) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return Status::IOError("pipe: " + os::LastErrorText());
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return Status::IOError("fork: " + os::LastErrorText());
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execl(self.c_str(), self.c_str(), "--rss-child", side.c_str(), path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string output;
  char chunk[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof(chunk))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) output.append(chunk, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  long long before = 0, after = 0;
  size_t found = 0;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 ||
      std::sscanf(output.c_str(), "%lld %lld %zu", &before, &after, &found) != 3) {
    return Status::IOError("the " + side + " child failed");
  }
  if (found != expected_entries) {
    return Status::Corruption("the " + side + " child found " + std::to_string(found) + " of " +
                              std::to_string(expected_entries) + " entries");
  }
  std::fprintf(stderr, "rss: %s child %lld KiB -> %lld KiB\n", side.c_str(), before, after);
  *added_kib = after - before;
  return Status::Ok();
}

void BenchRss(bool* failed) {
  const std::string row_name = "RSS opening 512 MiB packaged exe";
  const std::string target = "<=16MiB";
  const std::string self = os::CurrentExePath();
  std::fprintf(stderr, "rss: writing a packaged executable with a 512 MiB archive\n");
  TempFile exe;
  Status st = MakePackagedExe(self, &exe);
  const size_t entries = static_cast<size_t>(kPackagedArchiveSize / kPackagedEntrySize);
  int64_t ours = 0, theirs = 0;
  if (st.ok()) st = SpawnRssChild(self, "lumo", exe.path, entries, &ours);
  if (st.ok()) st = SpawnRssChild(self, kLibzip, exe.path, entries, &theirs);
  if (!st.ok()) {
    EmitError(row_name, kLibzip, target, st.message());
    *failed = true;
    return;
  }
  Row row;
  row.comparison = row_name;
  row.reference_name = kLibzip;
  row.unit = "MiB";
  row.better = Better::kLower;
  row.target = 16;
  row.absolute_target = true;
  row.lumo = static_cast<double>(ours) / 1024;
  row.reference = static_cast<double>(theirs) / 1024;
  EmitRow(row);
}

}  // namespace
}  // namespace lumo::bench

int main(int argc, char** argv) {
  using namespace lumo::bench;
  if (argc == 4 && std::string(argv[1]) == "--rss-child") return RssChild(argv[2], argv[3]);

  // libzip turns every entry's DOS time into a time_t with mktime. Without TZ,
  // glibc re-checks /etc/localtime on every such call, which would make each
  // entry cost libzip a file-system lookup. Naming the same zone in TZ keeps
  // the zone and leaves libzip's own work to be measured.
  setenv("TZ", ":/etc/localtime", 0);

  bool open = argc == 1, read = argc == 1, rss = argc == 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "open")
      open = true;
    else if (arg == "read")
      read = true;
    else if (arg == "rss")
      rss = true;
    else {
      std::fprintf(stderr, "usage: %s [open] [read] [rss]\n", argv[0]);
      return 2;
    }
  }
  bool failed = false;
  if (open) {
    BenchOpen(10000, 31, &failed);
    BenchOpen(100000, 9, &failed);
  }
  if (read) BenchRead(5, &failed);
  if (rss) BenchRss(&failed);
  return failed ? 1 : 0;
}
