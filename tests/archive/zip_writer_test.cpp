// The archive writer's output depends only on what it is given: the same entries give the same
// bytes, and entries that differ in anything get unrelated encryption headers, so no two of
// them share a key stream.
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "archive/pkware_cipher.h"
#include "test_support.h"
#include "util/bytes.h"

namespace lumo {
namespace {

using testing::RandomBytes;

constexpr char kPassword[] = "Secret-Pass#1";

struct Entry {
  std::string name;
  std::string data;
  DosDateTime when;
};

std::string Write(const std::vector<Entry>& entries, const std::string& password = kPassword) {
  MemoryStream out;
  ZipWriter writer(out, password);
  for (const Entry& e : entries) EXPECT_TRUE(writer.AddBytes(e.name, e.data, e.when).ok());
  EXPECT_TRUE(writer.Finish().ok());
  return out.ToString();
}

// The first entry of `archive`: its encryption header deciphered, and its data as stored.
struct FirstEntry {
  std::string header;
  std::string stored_data;
};

FirstEntry ReadFirstEntry(const std::string& archive, const std::string& password, size_t size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(archive.data());
  const size_t start = 30 + LoadLE16(bytes + 26);
  uint8_t header[PkwareCipher::kHeaderSize];
  std::memcpy(header, bytes + start, sizeof(header));
  PkwareCipher(password).Decrypt(header, sizeof(header));
  return {std::string(header, header + sizeof(header)),
          archive.substr(start + PkwareCipher::kHeaderSize, size)};
}

const DosDateTime kWhen = ToDosDateTime(1700000000);

TEST(ZipWriterTest, TheSameEntriesGiveTheSameBytes) {
  const std::vector<Entry> entries = {{"lumo.ini", "[App]\nID=demo\n", kWhen},
                                      {"www/", "", kWhen},
                                      {"www/index.html", "<html>hello</html>", kWhen},
                                      {"www/big.bin", RandomBytes(3 * 1024 * 1024 + 5, 9), kWhen},
                                      {"lumo-webviewjs", "", kWhen}};
  EXPECT_EQ(Write(entries), Write(entries));
}

TEST(ZipWriterTest, EntriesThatDifferInAnythingGetUnrelatedHeaders) {
  const Entry base = {"www/index.html", "<html>hello</html>", kWhen};
  DosDateTime two_seconds_later = kWhen;
  two_seconds_later.time += 1;
  const struct {
    const char* what;
    Entry entry;
    std::string password;
  } cases[] = {
      {"the name", {"www/other.html", base.data, kWhen}, kPassword},
      {"the name's letter case", {"WWW/index.html", base.data, kWhen}, kPassword},
      {"one byte of content", {base.name, "<html>hellp</html>", kWhen}, kPassword},
      {"the size", {base.name, base.data + " ", kWhen}, kPassword},
      {"the time", {base.name, base.data, two_seconds_later}, kPassword},
      {"the password", base, "Secret-Pass#2"},
  };
  const FirstEntry reference = ReadFirstEntry(Write({base}), kPassword, base.data.size());
  EXPECT_EQ(ReadFirstEntry(Write({base}), kPassword, base.data.size()).header, reference.header);
  // The check byte, the last, is the time's high byte; the 11 before it come from the entry.
  EXPECT_EQ(static_cast<uint8_t>(reference.header[11]), kWhen.time >> 8);
  std::set<std::string> headers = {reference.header.substr(0, 11)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FirstEntry other = ReadFirstEntry(Write({c.entry}, c.password), c.password,
                                            c.entry.data.size());
    EXPECT_TRUE(headers.insert(other.header.substr(0, 11)).second);
    // Equal content enciphered under another header gives other bytes: no shared key stream.
    if (c.entry.data == base.data) EXPECT_NE(other.stored_data, reference.stored_data);
  }
}

// A stream whose bytes change after they were first read, as a file being written to would.
class ChangingStream : public InputStream {
 public:
  explicit ChangingStream(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override {
    std::memcpy(dst, bytes_.data() + offset, n);
    if (offset + n == bytes_.size()) bytes_[0] ^= 1;  // every full pass leaves other bytes
    return n;
  }

 private:
  mutable std::string bytes_;
};

TEST(ZipWriterTest, AFileThatChangesWhileItIsWrittenIsRefused) {
  MemoryStream out;
  ZipWriter writer(out, kPassword);
  ChangingStream data(RandomBytes(5000, 3));
  const Status st = writer.AddFile("www/app.js", data, kWhen);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("\"www/app.js\" changed while it was being packed"),
            std::string::npos)
      << st.message();
}

TEST(ZipWriterTest, UtcTimesInMsDosForm) {
  const struct {
    int64_t seconds;
    const char* when;
    uint16_t date;
    uint16_t time;
  } cases[] = {
      {-1, "before 1970", 0x21, 0},
      {0, "1970: before the MS-DOS era", 0x21, 0},
      {315532800, "1980-01-01 00:00:00", 0x21, 0},
      {951782400, "2000-02-29 00:00:00, a leap day", (20 << 9) | (2 << 5) | 29, 0},
      {1700000000, "2023-11-14 22:13:20", (43 << 9) | (11 << 5) | 14, (22 << 11) | (13 << 5) | 10},
      {1700000001, "an odd second, in 2-second steps", (43 << 9) | (11 << 5) | 14,
       (22 << 11) | (13 << 5) | 10},
      {4354819199, "2107-12-31 23:59:59, the last second", (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      {4354819200 + 86400 * 400, "after 2107", (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
  };
  for (const auto& c : cases) {
    const DosDateTime dos = ToDosDateTimeUtc(c.seconds);
    EXPECT_EQ(dos.date, c.date) << c.when;
    EXPECT_EQ(dos.time, c.time) << c.when;
  }
}

}  // namespace
}  // namespace lumo
