#include "archive/exe_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive/image_end.h"
#include "port/os/os_files.h"
#include "test_support.h"
#include "util/bytes.h"

namespace lumo {
namespace {

using testing::RandomBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A minimal PE file: DOS header, PE signature, file header, a PE32 optional
// header of `optional_size` bytes and the given (raw pointer, raw size)
// sections, then zeros up to the largest section end: a section whose data the
// file lacks is refused.
std::string MakePe(const std::vector<std::pair<uint32_t, uint32_t>>& sections,
                   uint16_t optional_size = 0xE0) {
  std::string pe(0x80, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = static_cast<char>(0x80);
  pe += std::string("PE\0\0", 4);
  std::string header(20, '\0');
  header[2] = static_cast<char>(sections.size());
  header[16] = static_cast<char>(optional_size & 0xFF);
  header[17] = static_cast<char>(optional_size >> 8);
  std::string optional;
  AppendLE16(optional, 0x10B);  // PE32
  optional.resize(32, '\0');
  AppendLE32(optional, 0x1000);  // section alignment
  AppendLE32(optional, 0x200);   // file alignment
  optional.resize(92, '\0');
  AppendLE32(optional, 16);  // data directory entries
  optional.resize(optional_size, '\0');
  pe += header + optional;
  size_t end = 0;
  for (const auto& [pointer, size] : sections) {
    std::string s(40, '\0');
    std::string fields;
    AppendLE32(fields, size);
    AppendLE32(fields, pointer);
    s.replace(16, 8, fields);
    pe += s;
    if (size != 0) end = std::max<size_t>(end, size_t{pointer} + size);
  }
  if (pe.size() < end) pe.resize(end, '\0');
  return pe;
}

Status ImageEndOf(const std::string& bytes, uint64_t* end) {
  MemoryStream stream(bytes);
  return FindImageEnd(stream, end);
}

TEST(ImageEndTest, PeImageEndIsTheLargestSectionEnd) {
  const struct {
    std::vector<std::pair<uint32_t, uint32_t>> sections;
    uint64_t expected;
  } cases[] = {
      {{}, 0},
      {{{0x400, 0x200}}, 0x600},
      {{{0x400, 0x1000}, {0x1400, 0x200}, {0x1600, 0}}, 0x1600},
      {{{0x2000, 0x800}, {0x400, 0x200}}, 0x2800},  // order of the table does not matter
  };
  for (const auto& c : cases) {
    uint64_t end = 1;
    ASSERT_TRUE(ImageEndOf(MakePe(c.sections), &end).ok());
    EXPECT_EQ(end, c.expected);
  }
}

TEST(ImageEndTest, RejectsFilesThatAreNoImage) {
  const std::string pe = MakePe({{0x400, 0x200}});
  const size_t section_table_end = 0x80 + 4 + 20 + 0xE0 + 40;
  std::string bad_signature = pe;
  bad_signature[0x80] = 'X';
  const std::string cases[] = {"",
                               "M",
                               "PK\x03\x04 not an executable",
                               pe.substr(0, 0x90),
                               bad_signature,
                               pe.substr(0, section_table_end - 10),
                               std::string("\x7F"
                                           "ELF\x03\x01",
                                           6) +
                                   std::string(60, '\0')};
  for (const auto& bytes : cases) {
    uint64_t end = 0;
    EXPECT_FALSE(ImageEndOf(bytes, &end).ok()) << bytes.size();
  }
}

TEST(ImageEndTest, ElfImageEndCoversSectionsSegmentsAndTheHeaderTable) {
  // 64-bit little-endian: one segment [64, 64 + 0x100), one section [0x200,
  // 0x300), one .bss section that occupies no file space, and the section
  // header table (3 x 64 bytes) at 0x400.
  std::string elf(0x400 + 3 * 64, '\0');
  const char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  elf.replace(0, sizeof(ident), ident, sizeof(ident));
  auto put16 = [&](size_t at, uint16_t v) {
    elf[at] = static_cast<char>(v), elf[at + 1] = static_cast<char>(v >> 8);
  };
  auto put64 = [&](size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) elf[at + i] = static_cast<char>(v >> (8 * i));
  };
  put64(0x20, 0x40);   // program headers
  put64(0x28, 0x400);  // section headers
  put16(0x34, 64);
  put16(0x36, 56);
  put16(0x38, 1);
  put16(0x3A, 64);
  put16(0x3C, 3);
  put64(0x40 + 0x08, 0x40);
  put64(0x40 + 0x20, 0x100);
  const size_t s1 = 0x400 + 64, s2 = 0x400 + 128;
  elf[s1 + 4] = 1;  // PROGBITS
  put64(s1 + 0x18, 0x200);
  put64(s1 + 0x20, 0x100);
  elf[s2 + 4] = 8;  // NOBITS, as far as it claims
  put64(s2 + 0x18, 0x300);
  put64(s2 + 0x20, 0x100000);
  uint64_t end = 0;
  ASSERT_TRUE(ImageEndOf(elf, &end).ok());
  EXPECT_EQ(end, elf.size());
  // Appended bytes do not move the image end.
  ASSERT_TRUE(ImageEndOf(elf + "PK\x03\x04 appended", &end).ok());
  EXPECT_EQ(end, elf.size());
}

TEST(ImageEndTest, TheTestProgramItselfEndsWhereItsFileEnds) {
  const std::string self = os::CurrentExePath();
  FileInputStream file;
  ASSERT_TRUE(file.Open(self).ok());
  uint64_t end = 0;
  ASSERT_TRUE(FindImageEnd(file, &end).ok());
  EXPECT_EQ(end, file.Size());
}

class ExeUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.File("app.exe");
    std::filesystem::copy_file(os::CurrentExePath(), exe_);
    exe_size_ = std::filesystem::file_size(exe_);
  }
  TempDir dir_;
  std::string exe_;
  uint64_t exe_size_ = 0;
};

TEST_F(ExeUtilsTest, AppendedArchiveComesBackByteForByteWithProgress) {
  ExeUtils utils(exe_);
  EXPECT_FALSE(utils.ExeHasAttachedStub());
  os::MappedFile none;
  EXPECT_EQ(utils.GetZipFromExe(none).message(), ExeUtils::kNoAppendedDataMessage);

  const std::string zip = "PK\x03\x04" + RandomBytes(3 * ExeUtils::kCopyBufferSize + 5, 1);
  WriteFile(dir_.File("app.zip"), zip);
  std::vector<int64_t> maxima, positions;
  utils.SetOnProgressMax([&](ExeUtils*, int64_t max) { maxima.push_back(max); });
  utils.SetOnProgressPos([&](ExeUtils*, int64_t pos) { positions.push_back(pos); });
  ASSERT_TRUE(utils.AppendZipToExe(dir_.File("app.zip"), exe_).ok());
  EXPECT_EQ(std::filesystem::file_size(exe_), exe_size_ + zip.size());
  EXPECT_EQ(maxima, std::vector<int64_t>{static_cast<int64_t>(zip.size())});
  ASSERT_EQ(positions.size(), 4u);  // one event per 10,240-byte block
  EXPECT_EQ(positions.back(), static_cast<int64_t>(zip.size()));
  EXPECT_EQ(ReadFile(exe_).substr(exe_size_), zip);

  EXPECT_TRUE(utils.ExeHasAttachedStub());
  os::MappedFile stream;
  ASSERT_TRUE(utils.GetZipFromExe(stream).ok());
  ASSERT_EQ(stream.Size(), zip.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Data()), zip.size()), zip);

  ASSERT_TRUE(utils.ExtractZipFromExe(dir_.File("out.zip")).ok());
  EXPECT_EQ(ReadFile(dir_.File("out.zip")), zip);
}

TEST_F(ExeUtilsTest, MissingFilesAreReportedNotCopied) {
  ExeUtils missing(dir_.File("nothing.exe"));
  EXPECT_FALSE(missing.ExeHasAttachedStub());
  os::MappedFile stream;
  EXPECT_FALSE(missing.GetZipFromExe(stream).ok());
  ExeUtils utils(exe_);
  EXPECT_FALSE(utils.AppendZipToExe(dir_.File("nothing.zip"), exe_).ok());
  EXPECT_EQ(std::filesystem::file_size(exe_), exe_size_);
}

}  // namespace
}  // namespace lumo
