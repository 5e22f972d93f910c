// Damaged input the archive code meets in the wild and the fuzz targets found: entries whose
// recorded sizes lie, ELF headers that claim more than the file holds, resource trees that point
// past the end of the file, and resource sections that share their bytes with something else.
// Each is refused with a failure, never read, thrown or written over.
#include <gtest/gtest.h>

#include <string>

#include "archive/image_end.h"
#include "archive/pe_fixture.h"
#include "archive/pe_resources.h"
#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "test_support.h"
#include "util/bytes.h"
#include "util/stream.h"

namespace lumo {
namespace {

using testing::BuildPe;
using testing::BuildZip;
using testing::FixtureEntry;
using testing::pe_detail::Put32;

uint32_t Le32At(const std::string& s, size_t at) {
  return LoadLE32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

TEST(ZipRobustnessTest, EntriesWhoseRecordedSizeLiesAreDamagedWhateverTheirCrc) {
  const std::string text(3000, 'a');
  const struct {
    const char* what;
    uint16_t method;
    int64_t size_change;  // added to the uncompressed size in the central directory
  } cases[] = {
      {"deflated, recorded larger than it inflates to", 8, 1000},
      {"deflated, recorded smaller than it inflates to", 8, -1000},
      {"stored, recorded larger than its data", 0, 1000},
      {"stored, recorded smaller than its data", 0, -1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = BuildZip({{"www/a.txt", text, c.method}}, "");
    const size_t size_field = bytes.rfind(std::string("PK\x01\x02", 4)) + 24;
    Put32(bytes, size_field, static_cast<uint32_t>(Le32At(bytes, size_field) + c.size_change));
    const MemoryStream stream(bytes);
    ZipArchive zip;
    ASSERT_TRUE(zip.SetStream(&stream).ok());
    int failures = 0;
    zip.SetOnItemFailure([&](const ZipItem&, ZipError, const std::string&) { ++failures; });

    MemoryStream out;
    EXPECT_FALSE(zip.ExtractItemWithStatus(0, out).ok());
    EXPECT_EQ(failures, 1);
    MemoryStream read;
    EXPECT_FALSE(zip.ReadItem(0, read).ok());  // as the page form reads it
  }
}

TEST(ImageEndRobustnessTest, AnElfHeaderLargerThanTheFileIsRefused) {
  // A 64-bit ELF header, no segments, no sections, claiming a header of 0x2600 bytes.
  std::string elf(64, '\0');
  const char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  elf.replace(0, sizeof(ident), ident, sizeof(ident));
  elf[0x34] = 0x00;
  elf[0x35] = 0x26;
  uint64_t end = 0;
  const Status st = FindImageEnd(MemoryStream(elf + "appended"), &end);
  EXPECT_EQ(st.code(), Status::Code::kCorruption) << end;
  // The same header claiming its real size is an image that ends there.
  elf[0x34] = 64;
  elf[0x35] = 0;
  ASSERT_TRUE(FindImageEnd(MemoryStream(elf + "appended"), &end).ok());
  EXPECT_EQ(end, 64u);
}

// The file offset of the first data entry of the fixture's resource tree: the first entry of
// the root, of its type directory and of its name directory, in turn.
size_t FirstDataEntry(const std::string& pe) {
  const uint32_t root_rva = testing::DataDirectory(pe, 2);
  size_t root = 0;
  for (const testing::SectionHeader& s : testing::SectionsOf(pe)) {
    if (root_rva >= s.virtual_address && root_rva < s.virtual_address + s.raw_size) {
      root = s.raw_pointer + (root_rva - s.virtual_address);
    }
  }
  size_t directory = root;
  for (int level = 0; level < 3; ++level) {
    directory = root + (Le32At(pe, directory + 16 + 4) & 0x7FFFFFFF);
  }
  return directory;
}

TEST(PeRobustnessTest, ResourceDataInASectionWithoutFileBytesPastTheEndIsRefused) {
  std::string pe = BuildPe({{ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, "V"}});
  const testing::PeLayout layout = testing::LayoutOf(pe);
  const std::vector<testing::SectionHeader> sections = testing::SectionsOf(pe);
  ASSERT_EQ(sections.back().name, ".reloc");
  // .reloc keeps its addresses but gives up its file bytes, with a pointer far past the end;
  // the resource then names empty data at its first address.
  const size_t reloc = layout.section_table + 40 * (sections.size() - 1);
  Put32(pe, reloc + 16, 0);
  Put32(pe, reloc + 20, 0x7FFFFFF0);
  const size_t data_entry = FirstDataEntry(pe);
  Put32(pe, data_entry, sections.back().virtual_address);
  Put32(pe, data_entry + 4, 0);

  std::vector<PeResource> resources;
  const Status st = ReadPeResources(pe, &resources);
  EXPECT_EQ(st.code(), Status::Code::kCorruption) << st.message();
  EXPECT_NE(st.message().find("lies outside the file"), std::string::npos) << st.message();
}

TEST(PeRobustnessTest, AResourceSectionSharingItsBytesOrAddressesIsNotRewritten) {
  const std::string good =
      BuildPe({{ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, "VERSION"}});
  const testing::PeLayout layout = testing::LayoutOf(good);
  const std::vector<testing::SectionHeader> sections = testing::SectionsOf(good);
  ASSERT_EQ(sections[0].name, ".text");
  ASSERT_EQ(sections[1].name, ".rsrc");
  const testing::SectionHeader& text = sections[0];
  const testing::SectionHeader& rsrc = sections[1];
  const size_t text_header = layout.section_table;
  const size_t rsrc_header = layout.section_table + 40;

  // .text's file bytes stretched over the resource section's.
  std::string shared_with_code = good;
  Put32(shared_with_code, text_header + 16, rsrc.raw_pointer + rsrc.raw_size - text.raw_pointer);
  // The resource section moved down to the file's first byte, its addresses with it, so that
  // every resource still reads the same but the section now covers the headers.
  std::string over_headers = good;
  Put32(over_headers, rsrc_header + 12, rsrc.virtual_address - rsrc.raw_pointer);
  Put32(over_headers, rsrc_header + 16, rsrc.raw_pointer + rsrc.raw_size);
  Put32(over_headers, rsrc_header + 20, 0);

  // .reloc, after .rsrc in the section table, mapped over the resources' addresses.
  std::string shared_addresses = good;
  ASSERT_EQ(sections.back().name, ".reloc");
  Put32(shared_addresses, layout.section_table + 40 * (sections.size() - 1) + 12,
        rsrc.virtual_address + 0x10);

  const struct {
    const char* what;
    const std::string& file;
    const char* message;
  } cases[] = {
      {"shared with a code section", shared_with_code,
       "shares bytes of the file with section .text"},
      {"over the headers", over_headers, "overlaps the headers"},
      {"addresses shared with another section", shared_addresses,
       "shares addresses with section .reloc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeResourceEditor editor;
    ASSERT_TRUE(editor.Load(c.file).ok());
    ASSERT_NE(editor.Find(ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033), nullptr);
    editor.Set(ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, "NEW VERSION");
    std::string saved = "untouched";
    const Status st = editor.Save(&saved);
    EXPECT_EQ(st.code(), Status::Code::kNotSupported) << st.message();
    EXPECT_NE(st.message().find(c.message), std::string::npos) << st.message();
    EXPECT_EQ(saved, "untouched");
  }
  // The file as built is rewritten as before.
  PeResourceEditor editor;
  ASSERT_TRUE(editor.Load(good).ok());
  std::string saved;
  EXPECT_TRUE(editor.Save(&saved).ok());
}

TEST(PeRobustnessTest, RelocationsBeyondTheirSectionsFileBytesDoNotStopTheResourcesGrowing) {
  std::string pe = BuildPe({{ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, "V"}});
  const testing::PeLayout layout = testing::LayoutOf(pe);
  const std::vector<testing::SectionHeader> sections = testing::SectionsOf(pe);
  const testing::SectionHeader& reloc = sections.back();
  ASSERT_EQ(reloc.name, ".reloc");
  // .reloc is larger in memory than in the file, and the relocation directory lies in the part
  // the loader fills with zeros, past the end of the file.
  Put32(pe, layout.section_table + 40 * (sections.size() - 1) + 8, reloc.raw_size + 0x10000);
  Put32(pe, layout.data_directories + 8 * 5, reloc.virtual_address + reloc.raw_size + 0x100);
  Put32(pe, layout.data_directories + 8 * 5 + 4, 0x10);

  PeResourceEditor editor;
  ASSERT_TRUE(editor.Load(pe).ok());
  const std::string large =
      testing::RandomBytes(100000, 3);  // the section must grow and move .reloc
  editor.Set(ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, large);
  std::string saved;
  const Status st = editor.Save(&saved);
  ASSERT_TRUE(st.ok()) << st.message();
  PeResourceEditor reloaded;
  ASSERT_TRUE(reloaded.Load(saved).ok());
  const PeResource* version =
      reloaded.Find(ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->data, large);
}

}  // namespace
}  // namespace lumo
