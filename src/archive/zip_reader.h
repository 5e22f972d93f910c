// ZipArchive: the read-only ZIP reader behind the application archive.
//
// Attach a stream (the bytes appended to the executable, usually mapped), then
// find and extract single entries by name. Entries may be stored or deflated
// and enciphered with the traditional PKWARE scheme. The reader keeps views
// into the stream: the stream must outlive the reader and must not change.
//
// Extraction never reports a failure to its caller: a damaged entry, a wrong
// password or a CRC mismatch goes to the item-failure handler, if one is set,
// and the call returns normally. Callers that must know whether an entry
// exists call FindFile first.
//
// Not thread-safe, except ReadItem (see there): one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"
#include "util/stream.h"

namespace lumo {

// One entry, as its central directory record describes it.
struct ZipItem {
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t compression_method = 0;
  uint16_t last_mod_time = 0;
  uint16_t last_mod_date = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;  // Zip64 extra field values where the record defers to them
  uint64_t uncompressed_size = 0;
  uint16_t disk_number_start = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  uint64_t local_header_offset = 0;
  std::string_view name;  // as stored, "/" separators kept
  std::string_view extra;
  std::string_view comment;

  bool IsEncrypted() const { return flags & 0x0001; }
  bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
};

enum class ArchiveType { kUnknown, kZip, kSelfExtractingZip, kSpannedZip };

// What went wrong with one entry: handed to the item-failure handler with the message, and
// answered by ReadItem. Callers branch on the code; the message is for people.
enum class ZipError {
  kNone = 0,
  kNewerVersionRequired = 1,
  kNotPkZip = 2,
  kInvalidPassword = 3,
  kUnsupportedMethod = 4,
  kReadError = 5,
  kInvalidCompressedData = 6,  // the deflated stream is damaged or its size is not the recorded
  kCrcFailed = 19,
};

// Texts of the reader's failures: what a user is shown. Callers tell the failures of an entry
// apart by their ZipError, never by these texts.
inline constexpr char kUnhandledArchiveType[] = "Unhandled Archive Type";
inline constexpr char kNotPkZipFile[] = "Invalid file - not a PKZip file";
inline constexpr char kSpannedNeedsFile[] = "Spanned archives must be opened as file streams";
inline constexpr char kArchiveDoesNotExist[] = "Archive does not exist - Filename is blank";
inline constexpr char kNewerVersionRequired[] = "Cannot extract file - newer version required";
inline constexpr char kInvalidPassword[] = "Cannot extract file - invalid password";
inline constexpr char kUnsupportedMethod[] = "Cannot extract file - unsupported compression method";
inline constexpr char kFailedCrcCheck[] = "Failed CRC Check";
inline constexpr char kStreamReadError[] = "Stream read error";

class ZipArchive {
 public:
  using ItemFailureHandler =
      std::function<void(const ZipItem& item, ZipError code, const std::string& message)>;

  static constexpr uint8_t kDefaultPasswordRetries = 3;
  static constexpr size_t kNameIndexChains = 1021;

  ZipArchive();

  const std::string& Password() const { return password_; }
  void SetPassword(std::string password) { password_ = std::move(password); }
  uint8_t PasswordRetries() const { return password_retries_; }
  void SetPasswordRetries(uint8_t retries) { password_retries_ = retries; }
  void SetOnItemFailure(ItemFailureHandler handler) { on_item_failure_ = std::move(handler); }

  // Closes any archive opened before, detects the type of `stream` and, for a
  // ZIP archive, reads its central directory. nullptr just closes.
  Status SetStream(const InputStream* stream);
  const InputStream* Stream() const { return stream_; }
  bool IsOpen() const { return open_; }
  ArchiveType Type() const { return type_; }
  const std::string& Comment() const { return comment_; }

  size_t Count() const { return items_.size(); }
  const ZipItem& Item(size_t index) const { return items_[index]; }

  // Index of the entry named `name` (letters A to Z compared without regard
  // to case; the latest of equal names wins), or -1.
  int FindFile(std::string_view name) const;

  // Writes the entry's uncompressed bytes to `dest`. Returns a failure only
  // when no archive is open; a missing entry writes nothing, and every other
  // problem goes to the item-failure handler.
  Status ExtractToStream(std::string_view name, OutputStream& dest);
  // The same for the entry at `index` (from 0 to Count() - 1), for callers
  // that walk the whole archive, where equal names may occur.
  Status ExtractItemAt(size_t index, OutputStream& dest);
  // As ExtractItemAt, and the entry's failure (reported to the item-failure handler as well) is
  // returned too, for callers that answer it themselves.
  Status ExtractItemWithStatus(size_t index, OutputStream& dest);
  // Writes the entry at `index` to `dest` and returns its failure, telling nobody else: the
  // item-failure handler is not called. `error`, when given, receives the failure's code
  // (kNone for success, and for a closed archive or an index out of range, which are the
  // caller's faults and not the entry's). It changes nothing in the reader, so several threads
  // may read entries at once while the archive stays open, provided the stream's ReadAt may be
  // called from several threads (a stream in memory or a mapped file; not FileInputStream).
  Status ReadItem(size_t index, OutputStream& dest, ZipError* error = nullptr) const;

 private:
  Status DetectType(ArchiveType* type) const;
  Status FindEndRecord(uint64_t* offset) const;
  Status ReadZip64EndRecord(uint64_t end_offset, uint64_t* entries, uint64_t* directory_size,
                            uint64_t* directory_offset) const;
  Status LoadCentralDirectory();
  void BuildNameIndex(const std::vector<uint32_t>& hashes);
  Status ExtractItem(const ZipItem& item, OutputStream& dest, ZipError* error) const;
  void ReportItemFailure(const ZipItem& item, ZipError code, const std::string& message);
  void Close();

  std::string password_;
  uint8_t password_retries_ = kDefaultPasswordRetries;
  ItemFailureHandler on_item_failure_;

  const InputStream* stream_ = nullptr;
  bool open_ = false;
  ArchiveType type_ = ArchiveType::kUnknown;
  std::string comment_;
  std::vector<uint8_t> directory_copy_;  // the central directory when the stream is not in memory
  std::vector<ZipItem> items_;
  // The name index: 1,021 chains laid out one after another; chain c is
  // index_[chain_start_[c] .. chain_start_[c + 1]), latest entry first, each
  // node with the name's full hash so a walk compares names only on a match.
  struct IndexNode {
    uint32_t hash;
    uint32_t item;
  };
  std::array<uint32_t, kNameIndexChains + 1> chain_start_{};
  std::vector<IndexNode> index_;
};

// The hash of the name index, over the UTF-16 code units of the upper-cased
// name; the chain is this value mod 1,021.
uint32_t ZipNameHash(std::string_view name);

}  // namespace lumo
