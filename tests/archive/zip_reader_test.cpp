/*
 * Checks ZipArchive against archives from the packager helper, the hand-built fixture and
 * ZipWriter, some with single bytes damaged before opening. Opened connects the bytes, the
 * password and a failure handler to one archive; a test then finds entries by name and reads them.
 * There are two ways for a failure to come back: ExtractToStream on an open archive still answers
 * ok for a bad entry and tells the handler, while ReadItem returns the status and an error code
 * and leaves the handler alone. ExtractItemWithStatus does both. Patched offsets rest on the
 * fixture's fixed layout.
 */
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive/zip_writer.h"
#include "packager_archive.h"
#include "test_support.h"
#include "zip_fixture.h"

namespace lumo {
namespace {

using testing::BuildZip;
using testing::FixtureEntry;
using testing::RandomBytes;

constexpr char kPassword[] = "Secret-Pass#1";

// An archive held in memory and opened, with the item failures it reported.
struct Opened {
  // The password and the handler are in place before SetStream starts reading. The handler
  // captures this and the archive keeps using the address of stream, so an Opened must stay where
  // it was constructed.
  explicit Opened(std::string bytes, std::string password = kPassword) : stream(std::move(bytes)) {
    zip.SetPassword(std::move(password));
    zip.SetOnItemFailure([this](const ZipItem&, ZipError code, const std::string& message) {
      failures.push_back({code, message});
    });
    status = zip.SetStream(&stream);
  }
  // Expects an ok status even for a missing name or a bad entry, so a test has to look at failures
  // to learn what went wrong. The result is whatever reached the stream, which may be damaged
  // data.
  std::string Extract(const std::string& name) {
    MemoryStream out;
    EXPECT_TRUE(zip.ExtractToStream(name, out).ok());
    return out.ToString();
  }
  // Declared before zip so that it is destroyed after it; the archive reads from this stream for
  // as long as it is open.
  MemoryStream stream;
  ZipArchive zip;
  Status status;
  std::vector<std::pair<ZipError, std::string>> failures;
};

std::string PackagerArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  return testing::PackagerArchive(files, kPassword);
}
// The order matters: tests expect these positions as entry indices, for example 2 for
// www/index.html and 3 for www/app/. Names ending in a slash are folders.
const std::vector<std::pair<std::string, std::string>> kAppFiles = {
    {"lumo.ini", "[App]\nID=demo\n"},
    {"www/", ""},
    {"www/index.html", "<html>hello</html>"},
    {"www/app/", ""},
    {"www/app/big.bin", RandomBytes(3 * 1024 * 1024 + 17, 7)},  // several 1 MiB blocks
    {"lumo-webviewjs", ""},
};

TEST(ZipReaderTest, ReadsEveryEntryThePackagerWrites) {
  Opened a(PackagerArchive(kAppFiles));
  ASSERT_TRUE(a.status.ok()) << a.status.message();
  EXPECT_EQ(a.zip.Type(), ArchiveType::kZip);
  ASSERT_EQ(a.zip.Count(), kAppFiles.size());
  for (size_t i = 0; i < kAppFiles.size(); ++i) {
    // Indices follow the order in which the entries were written.
    EXPECT_EQ(a.zip.FindFile(kAppFiles[i].first), static_cast<int>(i));
    EXPECT_EQ(a.Extract(kAppFiles[i].first), kAppFiles[i].second) << kAppFiles[i].first;
  }
  EXPECT_TRUE(a.failures.empty());
}

TEST(ZipReaderTest, WriterProducesTheDocumentedEntryKind) {
  Opened a(PackagerArchive(kAppFiles));
  ASSERT_TRUE(a.status.ok());
  for (size_t i = 0; i < a.zip.Count(); ++i) {
    const ZipItem& item = a.zip.Item(i);
    SCOPED_TRACE(std::string(item.name));
    // Bit 0 marks encryption and bit 3 a data descriptor, which together give 9.
    EXPECT_EQ(item.flags, 0x0009);
    EXPECT_EQ(item.version_needed, 20);
    EXPECT_EQ(item.version_made_by, 0x0014);
    EXPECT_EQ(item.compression_method, 0);
    // Even empty entries and folders carry the 12-byte encryption header.
    EXPECT_EQ(item.compressed_size, item.uncompressed_size + 12);
    // 0x10 is the MS-DOS directory attribute; files carry none.
    EXPECT_EQ(item.external_attributes, item.IsDirectory() ? 0x10u : 0u);
  }
  EXPECT_EQ(a.stream.ToString().substr(0, 4), std::string("PK\x03\x04", 4));
}

// Names match whole: a backslash does not stand for a slash, a folder needs its trailing slash,
// and a name one letter short finds nothing.
TEST(ZipReaderTest, FindFileIgnoresLetterCaseButNotSeparators) {
  Opened a(PackagerArchive(kAppFiles));
  const struct {
    const char* name;
    int expected;
  } cases[] = {
      {"www/index.html", 2},
      {"WWW/Index.HTML", 2},
      {"www\\index.html", -1},
      {"www/app/", 3},
      {"www/app", -1},
      {"www/index.htm", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(a.zip.FindFile(c.name), c.expected) << c.name;
}

// The names differ in case alone, so lookup treats entries 0 and 2 as equal and must answer the
// later one, 2.
TEST(ZipReaderTest, LatestOfEqualNamesWins) {
  Opened a(BuildZip({{"a.txt", "first"}, {"b.txt", "other"}, {"A.TXT", "second"}}, kPassword));
  ASSERT_TRUE(a.status.ok());
  EXPECT_EQ(a.zip.FindFile("a.txt"), 2);
  EXPECT_EQ(a.Extract("a.txt"), "second");
}

TEST(ZipReaderTest, FoldersAndEmptyEntriesWriteNothingAndReportNothing) {
  Opened a(PackagerArchive(kAppFiles));
  EXPECT_EQ(a.Extract("www/app/"), "");
  EXPECT_EQ(a.Extract("lumo-webviewjs"), "");
  // A name that is not in the archive counts as nothing to extract, not as a failure.
  EXPECT_EQ(a.Extract("not/there.txt"), "");
  EXPECT_TRUE(a.failures.empty());
}

TEST(ZipReaderTest, WrongOrEmptyPasswordWritesNothingAndReportsIt) {
  // A fixed encryption header, so the one-byte check rejects this wrong
  // password every time (with random header bytes it would pass 1 time in 256).
  FixtureEntry entry{"www/index.html", "<html>hello</html>", 0, true, true};
  const std::string bytes = BuildZip({entry}, kPassword);
  for (const char* password : {"wrong password", ""}) {
    Opened a(bytes, password);
    ASSERT_TRUE(a.status.ok());
    EXPECT_EQ(a.Extract("www/index.html"), "") << password;
    ASSERT_EQ(a.failures.size(), 1u);
    EXPECT_EQ(a.failures[0].first, ZipError::kInvalidPassword);
    EXPECT_EQ(a.failures[0].second, kInvalidPassword);
  }
}

TEST(ZipReaderTest, CrcMismatchIsReportedAndTheBytesStay) {
  std::string bytes = BuildZip({{"x.txt", "abcdefgh"}}, "");
  // Offset 38 skips the 30-byte local header and the five letters of x.txt, then lands on the
  // fourth data byte: 'd' (0x64) becomes 'D' (0x44). The directory keeps the CRC of the original
  // text.
  bytes[30 + 5 + 3] ^= 0x20;  // one byte of the stored data
  Opened a(bytes);
  EXPECT_EQ(a.Extract("x.txt"), "abcDefgh");
  ASSERT_EQ(a.failures.size(), 1u);
  EXPECT_EQ(a.failures[0].first, ZipError::kCrcFailed);
  EXPECT_EQ(a.failures[0].second, "Failed CRC Check");
}

TEST(ZipReaderTest, ReadsDeflatedAndStoredEntriesWithBothKindsOfCheckByte) {
  // Random bytes that hardly compress, then a long run that compresses very well, so the deflated
  // entries pass through both kinds of data.
  const std::string text = RandomBytes(5000, 3) + std::string(100000, 'z');
  FixtureEntry entries[] = {
      {"plain-stored", text},
      {"plain-deflated", text, 8},
      {"enc-stored-crc-check", text, 0, true, false},
      {"enc-deflated-crc-check", text, 8, true, false},
      {"enc-deflated-time-check", text, 8, true, true},
  };
  Opened a(BuildZip({std::begin(entries), std::end(entries)}, kPassword));
  ASSERT_TRUE(a.status.ok());
  for (const auto& e : entries) EXPECT_EQ(a.Extract(e.name), text) << e.name;
  EXPECT_TRUE(a.failures.empty());
}

TEST(ZipReaderTest, EntryFailuresReachOnlyTheItemFailureHandler) {
  FixtureEntry newer{"newer", "data"};
  newer.version_needed = 64;
  // Method 1 is only a number here: the fixture stores the four bytes unchanged, and the reader
  // has to refuse the entry by its method.
  FixtureEntry shrunk{"shrunk", "data", 1};
  FixtureEntry broken{"broken", "data", 8};
  std::string bytes = BuildZip({newer, shrunk, broken}, kPassword);
  // Damage the deflate stream of "broken": its first byte becomes an invalid block type.
  const size_t broken_data = bytes.find("broken") + 6;
  // The low three bits are all set: the final-block bit, then block type 3, which deflate
  // reserves.
  bytes[broken_data] = static_cast<char>(0x07);
  Opened a(bytes);
  ASSERT_TRUE(a.status.ok());
  const struct {
    const char* name;
    ZipError code;
    const char* message;
  } cases[] = {
      {"newer", ZipError::kNewerVersionRequired, kNewerVersionRequired},
      {"shrunk", ZipError::kUnsupportedMethod, kUnsupportedMethod},
      {"broken", ZipError::kInvalidCompressedData, nullptr},
  };
  for (const auto& c : cases) {
    // One archive serves all cases, so the failure of the previous case has to go before the next
    // is counted.
    a.failures.clear();
    EXPECT_EQ(a.Extract(c.name), "") << c.name;
    ASSERT_EQ(a.failures.size(), 1u) << c.name;
    EXPECT_EQ(a.failures[0].first, c.code) << c.name;
    if (c.message) {
      EXPECT_EQ(a.failures[0].second, c.message);
    }
  }
}

// A destination that refuses every byte, with a message that reads like another failure: the
// code, not the text, must say what went wrong.
class RefusingStream : public OutputStream {
 public:
  Status Write(const void*, size_t) override { return Status::IOError(kFailedCrcCheck); }
};

// Takes each failure through ReadItem and then through ExtractItemWithStatus, and expects the same
// message from both. Only the second may call the handler, exactly once, with the code ReadItem
// gave.
TEST(ZipReaderTest, EveryEntryFailureCarriesItsCodeToTheHandlerAndToReadItem) {
  FixtureEntry newer{"newer", "data"};
  newer.version_needed = 64;
  FixtureEntry no_header{"no-header", "data"};
  std::string bytes = BuildZip({newer,
                                {"shrunk", "data", 1},
                                {"broken", "data", 8},
                                {"damaged", "damaged bytes"},
                                no_header,
                                {"secret", "secret bytes", 0, true, true},
                                {"plain", "plain bytes"}},
                               kPassword);
  bytes[bytes.find("broken") + 6] = static_cast<char>(0x07);  // an invalid deflate block type
  // The search includes " bytes" so that it matches the data and not the entry's name, which
  // stands directly before it. The content changes but its CRC does not.
  bytes[bytes.find("damaged bytes") + 2] ^= 0x20;
  // The name follows the 30 fixed bytes of its local header, so stepping back 30 reaches the
  // signature. The directory is untouched, so the archive still opens and the entry is still
  // found.
  bytes[bytes.find("no-header") - 30] = 'X';  // the local header's signature
  const struct {
    const char* name;
    const char* password;
    bool refusing_destination;
    ZipError code;
    const char* message;  // null: the inflater's own words
  } cases[] = {
      {"newer", kPassword, false, ZipError::kNewerVersionRequired, kNewerVersionRequired},
      {"shrunk", kPassword, false, ZipError::kUnsupportedMethod, kUnsupportedMethod},
      {"broken", kPassword, false, ZipError::kInvalidCompressedData, nullptr},
      {"damaged", kPassword, false, ZipError::kCrcFailed, kFailedCrcCheck},
      {"no-header", kPassword, false, ZipError::kNotPkZip, kNotPkZipFile},
      {"secret", "wrong password", false, ZipError::kInvalidPassword, kInvalidPassword},
      {"secret", "", false, ZipError::kInvalidPassword, kInvalidPassword},
      {"plain", kPassword, true, ZipError::kReadError, kFailedCrcCheck},
      {"plain", kPassword, false, ZipError::kNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with password \"" + c.password + "\"");
    // Opened anew for each case, because the password differs and failures must start empty.
    Opened a(bytes, c.password);
    ASSERT_TRUE(a.status.ok());
    const size_t index = static_cast<size_t>(a.zip.FindFile(c.name));
    MemoryStream memory;
    RefusingStream refusing;
    // The cast gives both arms the type OutputStream; the two stream classes do not convert to
    // each other.
    OutputStream& dest = c.refusing_destination ? static_cast<OutputStream&>(refusing) : memory;

    // Starts as a real failure so that the successful case proves ReadItem also writes kNone.
    ZipError code = ZipError::kCrcFailed;  // overwritten on every path
    const Status read = a.zip.ReadItem(index, dest, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(a.failures.empty());

    // Reads the entry a second time into the same destination. What has collected there is not
    // examined, only the status and the handler's record.
    const Status extracted = a.zip.ExtractItemWithStatus(index, dest);
    EXPECT_EQ(extracted.message(), read.message());
    if (c.code == ZipError::kNone) {
      EXPECT_TRUE(read.ok()) << read.message();
      EXPECT_TRUE(a.failures.empty());
      continue;
    }
    ASSERT_EQ(a.failures.size(), 1u);
    EXPECT_EQ(a.failures[0].first, c.code);
    EXPECT_EQ(a.failures[0].second, read.message());
    if (c.message != nullptr) {
      EXPECT_EQ(read.message(), c.message);
    }
  }
  // The caller's own faults are no entry's failure.
  Opened a(bytes);
  MemoryStream out;
  ZipError code = ZipError::kCrcFailed;
  // Count() is the first index past the end. The status fails while the code says kNone, which
  // lets a caller tell a bad index from a bad entry.
  EXPECT_FALSE(a.zip.ReadItem(a.zip.Count(), out, &code).ok());
  EXPECT_EQ(code, ZipError::kNone);
}

TEST(ZipReaderTest, ReadItemAnswersTheFailureItselfAndLeavesTheHandlerOut) {
  // Without a descriptor the check byte comes from the CRC. The fixture's header bytes are fixed,
  // so the wrong password further down gets the same answer on every run.
  std::string bytes = BuildZip({{"good", "good bytes", 0, true},
                                {"deflated", std::string(5000, 'q'), 8, true},
                                {"damaged", "damaged bytes"}},
                               kPassword);
  bytes[bytes.find("damaged bytes") + 2] ^= 0x20;
  Opened a(bytes);
  ASSERT_TRUE(a.status.ok());
  MemoryStream good, deflated, damaged;
  EXPECT_TRUE(a.zip.ReadItem(a.zip.FindFile("good"), good).ok());
  EXPECT_EQ(good.ToString(), "good bytes");
  EXPECT_TRUE(a.zip.ReadItem(a.zip.FindFile("deflated"), deflated).ok());
  EXPECT_EQ(deflated.ToString(), std::string(5000, 'q'));
  EXPECT_EQ(a.zip.ReadItem(a.zip.FindFile("damaged"), damaged).message(), kFailedCrcCheck);
  EXPECT_FALSE(a.zip.ReadItem(a.zip.Count(), damaged).ok());

  // A second archive over the same bytes; the empty failures of both at the end show that ReadItem
  // kept the handler out for damaged data and for a wrong password.
  Opened wrong(bytes, "another password");
  MemoryStream out;
  EXPECT_EQ(wrong.zip.ReadItem(wrong.zip.FindFile("good"), out).message(), kInvalidPassword);
  EXPECT_TRUE(a.failures.empty());
  EXPECT_TRUE(wrong.failures.empty());
}

TEST(ZipReaderTest, ThreadsReadEntriesAtOnce) {
  // The page's requests are served by a pool of threads reading one open archive.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 24; ++i) {
    // Sizes run from 40,000 to 62,931 bytes and each file has its own seed, so data mixed up
    // between threads would show as a mismatch.
    files.emplace_back("www/f" + std::to_string(i), RandomBytes(40000 + i * 997, 100 + i));
  }
  Opened a(PackagerArchive(files));
  ASSERT_TRUE(a.status.ok());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // Threads 0 and 2 take the even files and 1 and 3 the odd ones, so pairs of threads read
        // the same entries while the others read different ones.
        for (size_t i = t; i < files.size(); i += 2) {
          MemoryStream out;
          // ReadItem keeps the handler out of the threads; the handler appends to a plain vector
          // with no lock. Mismatches go into an atomic counter instead and are checked after the
          // join.
          const Status st = a.zip.ReadItem(a.zip.FindFile(files[i].first), out);
          if (!st.ok() || out.ToString() != files[i].second) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(a.failures.empty());
}

TEST(ZipReaderTest, DamagedLocalHeaderIsReportedDuringExtraction) {
  std::string bytes = BuildZip({{"a.txt", "abc"}}, kPassword);
  // Opening goes by the directory, so a broken local signature does not show until the entry
  // itself is read.
  bytes[0] = 'X';
  Opened a(bytes);
  ASSERT_TRUE(a.status.ok());
  EXPECT_EQ(a.Extract("a.txt"), "");
  ASSERT_EQ(a.failures.size(), 1u);
  EXPECT_EQ(a.failures[0].second, kNotPkZipFile);
}

TEST(ZipReaderTest, OpensWithDataAfterTheEndRecord) {
  // A signed executable: 5 bytes of zero padding, then a 9,072-byte certificate table.
  std::string trailer(5, '\0');
  trailer += RandomBytes(9072, 11);
  // Breaks up any end-record signature that the random bytes happen to form, so the only one left
  // is the archive's own, 9,077 bytes before the end of the stream.
  for (size_t i = 0; i + 4 <= trailer.size(); ++i) {
    if (trailer.compare(i, 4, "PK\x05\x06") == 0) trailer[i] = 'Q';
  }
  const std::string archive = PackagerArchive(kAppFiles);
  Opened a(archive + trailer);
  ASSERT_TRUE(a.status.ok()) << a.status.message();
  ASSERT_EQ(a.zip.Count(), kAppFiles.size());
  for (const auto& [name, data] : kAppFiles) EXPECT_EQ(a.Extract(name), data) << name;
}

TEST(ZipReaderTest, SkipsAFalseEndRecordWhoseCommentRunsPastTheEnd) {
  // A trailer holding an end-record signature with an impossible comment length.
  std::string trailer = std::string("PK\x05\x06", 4) + std::string(16, '\0') + "\xFF\xFF";
  trailer += std::string(300, '\0');
  Opened a(PackagerArchive(kAppFiles) + trailer);
  ASSERT_TRUE(a.status.ok()) << a.status.message();
  EXPECT_EQ(a.Extract("www/index.html"), "<html>hello</html>");
}

TEST(ZipReaderTest, SelfExtractingArchivesAreReadLikePlainOnes) {
  // Replaces the first two bytes instead of putting a stub in front, so every stored offset stays
  // right. That overwrites the first entry's signature, and the test therefore looks only at
  // opening and the type.
  Opened a("MZ" + PackagerArchive(kAppFiles).substr(2));
  ASSERT_TRUE(a.status.ok()) << a.status.message();
  EXPECT_EQ(a.zip.Type(), ArchiveType::kSelfExtractingZip);
}

TEST(ZipReaderTest, BadStreamsFailToOpenWithTheirMessage) {
  const std::string good = PackagerArchive(kAppFiles);
  std::string spanned_disk = good;
  // The end record is the last 22 bytes, and its disk number starts 4 bytes in.
  spanned_disk[spanned_disk.size() - 22 + 4] = 1;  // end record on disk 1
  std::string bad_directory = good;
  // The last directory header is the one damaged, so the headers before it are still good when the
  // reader gets there.
  bad_directory[bad_directory.rfind(std::string("PK\x01\x02", 4)) + 1] = 'X';
  // Cutting 10 bytes leaves 12 of the end record's 22, too few to be found. The last case is a
  // lone 22-byte record announcing one entry in a 46-byte directory at offset 255, far beyond its
  // own end; the explicit string lengths keep its zero bytes.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"random bytes", RandomBytes(4096, 5), kUnhandledArchiveType},
      {"truncated before the end record", good.substr(0, good.size() - 10), kUnhandledArchiveType},
      {"truncated to its first half", good.substr(0, good.size() / 2), kUnhandledArchiveType},
      {"spanning marker", std::string("PK\x07\x08", 4) + RandomBytes(100, 2), kNotPkZipFile},
      {"end record of disk 1", spanned_disk, kSpannedNeedsFile},
      {"damaged directory header", bad_directory, kNotPkZipFile},
      {"end record alone pointing past itself",
       std::string("PK\x05\x06", 4) + std::string(6, '\0') + std::string("\x01\x00", 2) +
           std::string("\x2E\x00\x00\x00\xFF\x00\x00\x00\x00\x00", 10),
       kNotPkZipFile},
  };
  for (const auto& c : cases) {
    Opened a(c.bytes);
    EXPECT_EQ(a.status.message(), c.message) << c.what;
    // A failed opening must leave the archive closed, with lookups finding nothing.
    EXPECT_FALSE(a.zip.IsOpen()) << c.what;
    EXPECT_EQ(a.zip.FindFile("www/index.html"), -1) << c.what;
  }
}

TEST(ZipReaderTest, ArchivesBeyond65534EntriesUseTheZip64EndRecord) {
  MemoryStream bytes;
  ZipWriter writer(bytes, kPassword);
  // More than the 65,535 that the ordinary end record's 16-bit count can hold; cut to 16 bits,
  // 70,000 would read as 4,464.
  constexpr int kEntries = 70000;
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_TRUE(writer.AddBytes("f/" + std::to_string(i), std::to_string(i), {}).ok());
  }
  ASSERT_TRUE(writer.Finish().ok());
  ZipArchive zip;
  zip.SetPassword(kPassword);
  ASSERT_TRUE(zip.SetStream(&bytes).ok());
  ASSERT_EQ(zip.Count(), static_cast<size_t>(kEntries));
  // The first and last entries, and the two indices at the edge of the 16-bit range.
  for (int i : {0, 65534, 65535, kEntries - 1}) {
    const std::string name = "f/" + std::to_string(i);
    EXPECT_EQ(zip.FindFile(name), i);
    MemoryStream out;
    zip.ExtractToStream(name, out);
    EXPECT_EQ(out.ToString(), std::to_string(i));
  }
}

// Zero bytes open successfully with no entries, unlike other bytes without an end record, which
// are refused. Extracting a missing name then behaves as in any open archive.
TEST(ZipReaderTest, EmptyStreamIsAnArchiveWithoutEntries) {
  Opened a("");
  EXPECT_TRUE(a.status.ok());
  EXPECT_EQ(a.zip.Count(), 0u);
  EXPECT_EQ(a.zip.FindFile("lumo.ini"), -1);
  EXPECT_EQ(a.Extract("lumo.ini"), "");
}

TEST(ZipReaderTest, ExtractionWithoutAnArchiveIsTheOneReportedFailure) {
  // SetStream is not called, and this is where ExtractToStream returns an error itself instead of
  // answering ok.
  ZipArchive zip;
  MemoryStream out;
  EXPECT_EQ(zip.ExtractToStream("lumo.ini", out).message(), kArchiveDoesNotExist);
  EXPECT_EQ(zip.FindFile("lumo.ini"), -1);
}

TEST(ZipReaderTest, TruncatedEntryDataIsReportedNotRead) {
  // The directory survives, but the stored data was cut short.
  std::string bytes = BuildZip({{"big", RandomBytes(1000, 9)}}, "");
  const size_t directory = bytes.find(std::string("PK\x01\x02", 4));
  // Keeps the 30-byte header, the three letters of "big" and 500 of the 1,000 data bytes, then
  // joins the directory on. Both headers still claim 1,000 bytes.
  std::string cut = bytes.substr(0, 30 + 3 + 500) + bytes.substr(directory);
  // Directory offset in the end record now points 500 bytes too far: fix it up.
  const uint32_t offset = static_cast<uint32_t>(30 + 3 + 500);
  // The directory offset lies 6 bytes before the end, ahead of the two-byte comment length, lowest
  // byte first: 533 is written as 0x15, 0x02, 0, 0. Without this the archive would not open and
  // the entry could not be tested.
  for (int i = 0; i < 4; ++i) cut[cut.size() - 6 + i] = static_cast<char>(offset >> (8 * i));
  Opened a(cut);
  ASSERT_TRUE(a.status.ok()) << a.status.message();
  // The returned bytes are ignored; the test asks only for a single reported failure.
  a.Extract("big");
  ASSERT_EQ(a.failures.size(), 1u);
}

}  // namespace
}  // namespace lumo
