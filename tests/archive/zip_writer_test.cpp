// The archive writer's output depends only on what it is given: the same entries give the same
// bytes, and entries that differ in anything get unrelated encryption headers, so no two of
// them share a key stream.
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "archive/pkware_cipher.h"
#include "archive/zip_reader.h"
#include "test_support.h"
#include "util/bytes.h"

namespace lumo {
namespace {

using testing::RandomBytes;
using testing::SourceText;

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
    if (c.entry.data == base.data) {
      EXPECT_NE(other.stored_data, reference.stored_data);
    }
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
  // Deflated data kept from the first read is never read again; without room to keep it, the
  // second read is checked as stored data is.
  const struct {
    const char* what;
    Compression compression;
    size_t deflated_memory_limit;
  } cases[] = {
      {"stored", Compression::kStore, size_t{64} << 20},
      {"deflated twice", Compression::kDeflate, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream out;
    ZipWriter writer(out, kPassword);
    writer.SetDeflatedMemoryLimit(c.deflated_memory_limit);
    ChangingStream data(std::string(5000, 'a') + RandomBytes(200, 3));
    const Status st = writer.AddFile("www/app.js", data, kWhen, c.compression);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find("\"www/app.js\" changed while it was being packed"),
              std::string::npos)
        << st.message();
  }
}

TEST(ZipWriterTest, CompressionByTheEntrysExtension) {
  const struct {
    const char* name;
    Compression expected;
  } cases[] = {
      {"www/app.js", Compression::kDeflate},
      {"www/style.css", Compression::kDeflate},
      {"www/index.html", Compression::kDeflate},
      {"lumo.ini", Compression::kDeflate},
      {"lumo-webviewjs", Compression::kDeflate},  // no extension
      {"www/fonts/Body.ttf", Compression::kDeflate},  // TrueType and OpenType are not compressed
      {"www/icons/app.svg", Compression::kDeflate},
      {"www/icons/app.ico", Compression::kDeflate},
      {"www/img/photo.bmp", Compression::kDeflate},
      {"WebView2LoaderWin32.dll", Compression::kDeflate},
      {"www/img/logo.png", Compression::kStore},
      {"www/img/LOGO.PNG", Compression::kStore},
      {"www/img/photo.JpEg", Compression::kStore},
      {"www/img/a.webp", Compression::kStore},
      {"www/fonts/body.woff", Compression::kStore},
      {"www/fonts/body.woff2", Compression::kStore},
      {"www/media/intro.mp4", Compression::kStore},
      {"www/media/click.wav", Compression::kStore},
      {"www/media/song.ogg", Compression::kStore},
      {"www/data/bundle.tar.gz", Compression::kStore},
      {"www/data/app.js.br", Compression::kStore},
      {"www/data/archive.zip", Compression::kStore},
      {"www/a.png.js", Compression::kDeflate},  // the last extension counts
      {"www/img.png/readme", Compression::kDeflate},  // a folder's extension does not
      {"www/.png", Compression::kDeflate},  // a hidden file, no extension
      {"www/png", Compression::kDeflate},
      {"www/file.", Compression::kDeflate},
  };
  for (const auto& c : cases) EXPECT_EQ(CompressionFor(c.name), c.expected) << c.name;
}

// Every way of adding an entry gives the same bytes for the same content and compression, and
// our reader gives the content back: deflated when that is smaller, stored when it is not.
TEST(ZipWriterTest, DeflatedEntriesReadBackAndDeflatingThatDoesNotHelpStores) {
  const struct {
    const char* what;
    std::string data;
    Compression compression;
    uint16_t method;
  } cases[] = {
      {"text", SourceText(100000, 1), Compression::kDeflate, 8},
      {"text over several blocks", SourceText((5 << 20) / 2 + 7, 2), Compression::kDeflate, 8},
      {"text, stored as asked", SourceText(3000, 3), Compression::kStore, 0},
      {"random bytes: deflating would make them larger", RandomBytes(70000, 4),
       Compression::kDeflate, 0},
      {"one byte", "x", Compression::kDeflate, 0},
      {"empty", "", Compression::kDeflate, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Added whole, prepared beforehand, streamed keeping the deflated data, and streamed
    // deflating twice.
    std::string archives[4];
    for (int way = 0; way < 4; ++way) {
      MemoryStream out;
      ZipWriter writer(out, kPassword);
      if (way == 3) writer.SetDeflatedMemoryLimit(1000);
      MemoryStream data{std::string(c.data)};
      PreparedEntry prepared;
      const Status st =
          way == 0 ? writer.AddBytes("www/entry", c.data, kWhen, c.compression)
          : way == 1
              ? PrepareEntry(kPassword, "www/entry", c.data, kWhen, c.compression, &prepared)
              : writer.AddFile("www/entry", data, kWhen, c.compression);
      ASSERT_TRUE(st.ok()) << way << ": " << st.message();
      if (way == 1) {
        ASSERT_TRUE(writer.AddPrepared(std::move(prepared)).ok());
      }
      ASSERT_TRUE(writer.Finish().ok());
      archives[way] = out.ToString();
    }
    for (int way = 1; way < 4; ++way) EXPECT_TRUE(archives[way] == archives[0]) << way;

    MemoryStream bytes(archives[0]);
    ZipArchive reader;
    reader.SetPassword(kPassword);
    ASSERT_TRUE(reader.SetStream(&bytes).ok());
    ASSERT_EQ(reader.Count(), 1u);
    const ZipItem& item = reader.Item(0);
    EXPECT_EQ(item.compression_method, c.method);
    EXPECT_EQ(item.flags, 0x0009);
    EXPECT_EQ(item.version_needed, 20);
    EXPECT_EQ(item.uncompressed_size, c.data.size());
    if (c.method == 8) {
      EXPECT_LT(item.compressed_size, c.data.size());
    } else {
      EXPECT_EQ(item.compressed_size, c.data.size() + PkwareCipher::kHeaderSize);
    }
    MemoryStream read;
    ASSERT_TRUE(reader.ReadItem(0, read).ok());
    EXPECT_TRUE(read.ToString() == c.data);
  }
}

// The stored form is what packages have always had: rebuilding an old package from its sources
// gives the same bytes, folders, files given whole and streamed alike.
TEST(ZipWriterTest, StoredEntriesKeepTheirBytes) {
  const DosDateTime when = ToDosDateTimeUtc(1700000000);
  MemoryStream out;
  ZipWriter writer(out, kPassword);
  MemoryStream page{std::string("<html>hello</html>")};
  ASSERT_TRUE(writer.AddBytes("lumo.ini", "[App]\nID=demo\n", when).ok());
  ASSERT_TRUE(writer.AddDirectory("www/", when).ok());
  ASSERT_TRUE(writer.AddFile("www/index.html", page, when).ok());
  ASSERT_TRUE(writer.AddBytes("lumo-webviewjs", "", when).ok());
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(DigestHex(Sha256(out.ToString())),
            "e6f40084c4f3bcb6ecf9c9adbfe1bd333053649375313a601524a7e35e296494");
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
