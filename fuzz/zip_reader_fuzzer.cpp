// Fuzz target of the ZIP reader: the input is an archive. It is attached twice, once as bytes in
// memory (the reader works in place) and once as a stream that can only be read (the reader
// copies its central directory), and every entry is found by name and extracted, without a
// password, with the seeds' password and with a wrong one: through ExtractItemWithStatus to a
// stream that only measures, through ReadItem into memory (as the page form reads), and by name.
//
// Checked besides the absence of crashes: an entry is found under its own name, at its index or
// a later one of the same name; an extraction that reports no failure wrote exactly the recorded
// size with the recorded CRC; a failed one is reported to the item-failure handler exactly once
// (ReadItem never); both ways of reading agree.
#include <algorithm>
#include <string>

#include "archive/crc32.h"
#include "archive/zip_reader.h"
#include "fuzz_support.h"
#include "util/ascii.h"
#include "util/stream.h"

namespace lumo::fuzz {
namespace {

// The password of the enciphered seeds in fuzz/corpus/zip_reader/.
constexpr char kSeedPassword[] = "lumo-fuzz";

// The bytes only through ReadAt, as a file on disk is read.
class ReadOnlyStream : public InputStream {
 public:
  explicit ReadOnlyStream(const InputStream& base) : base_(base) {}
  uint64_t Size() const override { return base_.Size(); }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override {
    return base_.ReadAt(offset, dst, n);
  }

 private:
  const InputStream& base_;
};

// Keeps the size and the CRC-32 of what is written, not the bytes.
class MeasuringSink : public OutputStream {
 public:
  Status Write(const void* src, size_t n) override {
    crc_ = Crc32(crc_, src, n);
    size_ += n;
    return Status::Ok();
  }
  uint64_t size() const { return size_; }
  uint32_t crc() const { return crc_; }

 private:
  uint64_t size_ = 0;
  uint32_t crc_ = 0;
};

void ExtractEverything(ZipArchive& zip, const std::string& password) {
  zip.SetPassword(password);
  int failures = 0;
  ZipError reported = ZipError::kNone;
  zip.SetOnItemFailure([&](const ZipItem&, ZipError code, const std::string&) {
    ++failures;
    reported = code;
  });
  for (size_t i = 0; i < zip.Count(); ++i) {
    const ZipItem& item = zip.Item(i);
    const int found = zip.FindFile(item.name);
    LUMO_FUZZ_CHECK(found >= static_cast<int>(i) && static_cast<size_t>(found) < zip.Count(),
                    "entry " + std::to_string(i) + " found at " + std::to_string(found));
    LUMO_FUZZ_CHECK(EqualsIgnoringAsciiCase(zip.Item(static_cast<size_t>(found)).name, item.name),
                    "FindFile answered an entry of another name");

    MeasuringSink sink;
    failures = 0;
    const Status st = zip.ExtractItemWithStatus(i, sink);
    if (st.ok()) {
      LUMO_FUZZ_CHECK(failures == 0, "a successful extraction was reported as a failure");
      LUMO_FUZZ_CHECK(sink.size() == item.uncompressed_size,
                      "extracted " + std::to_string(sink.size()) + " bytes of " +
                          std::to_string(item.uncompressed_size));
      LUMO_FUZZ_CHECK(item.uncompressed_size == 0 || sink.crc() == item.crc32,
                      "an extraction with the wrong CRC succeeded");
    } else {
      LUMO_FUZZ_CHECK(failures == 1,
                      "a failed extraction was reported " + std::to_string(failures) + " times");
    }

    // As the page form reads entries: into memory, without the handler, the same answer.
    MemoryStream bytes;
    ZipError read_code = ZipError::kNone;
    const Status read = zip.ReadItem(i, bytes, &read_code);
    LUMO_FUZZ_CHECK(read.ok() == st.ok(), "ReadItem and ExtractItemWithStatus disagree: " +
                                              read.message() + " / " + st.message());
    LUMO_FUZZ_CHECK(read_code == (st.ok() ? ZipError::kNone : reported) &&
                        (read.ok() == (read_code == ZipError::kNone)),
                    "ReadItem's code differs from the one the handler was told");
    if (read.ok()) {
      LUMO_FUZZ_CHECK(bytes.Size() == item.uncompressed_size &&
                          (bytes.Size() == 0 || Crc32(0, bytes.Data(), bytes.Size()) == item.crc32),
                      "ReadItem gave other bytes");
    }
    LUMO_FUZZ_CHECK(failures == (st.ok() ? 0 : 1), "ReadItem told the item-failure handler");

    // By name, as the start-up reads entries.
    MeasuringSink by_name;
    LUMO_FUZZ_CHECK(zip.ExtractToStream(item.name, by_name).ok(),
                    "ExtractToStream failed on an open archive");
  }
  // Outside the directory: nothing is written and nothing fails.
  MeasuringSink none;
  LUMO_FUZZ_CHECK(zip.ExtractItemAt(zip.Count(), none).ok() && none.size() == 0,
                  "an index past the last entry extracted something");
}

void ReadArchive(const InputStream& stream) {
  ZipArchive zip;
  const Status st = zip.SetStream(&stream);
  if (!st.ok()) {
    LUMO_FUZZ_CHECK(!zip.IsOpen() && zip.Count() == 0, "a refused archive stayed open");
    MeasuringSink sink;
    LUMO_FUZZ_CHECK(!zip.ExtractToStream("index.html", sink).ok(),
                    "ExtractToStream succeeded without an archive");
    LUMO_FUZZ_CHECK(zip.FindFile("index.html") == -1, "FindFile found an entry without an archive");
    return;
  }
  LUMO_FUZZ_CHECK(zip.IsOpen(), "an accepted archive is not open");
  ExtractEverything(zip, "");
  ExtractEverything(zip, kSeedPassword);
  zip.SetPasswordRetries(0);
  ExtractEverything(zip, "not the password");
}

}  // namespace

int FuzzZipReader(const uint8_t* data, size_t size) {
  const MemoryStream in_memory(std::vector<uint8_t>(data, data + size));
  ReadArchive(in_memory);
  const ReadOnlyStream read_only(in_memory);
  ReadArchive(read_only);
  return 0;
}

}  // namespace lumo::fuzz

LUMO_FUZZ_ENTRY(FuzzZipReader)
