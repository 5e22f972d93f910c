// The PE headers as the runtime and the packager both read them: the image-end locator (where
// the appended archive begins) and the resource editor (which rewrites the runtime before the
// archive is appended) must refuse the same damaged headers for the same reason, and must put
// the image end in the same place when they accept a file.
#include "archive/pe_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/image_end.h"
#include "archive/pe_fixture.h"
#include "archive/pe_resources.h"
#include "util/stream.h"

namespace lumo {
namespace {

using testing::BuildPe;
using testing::FixtureResource;
using testing::PeFixtureOptions;
using testing::pe_detail::Put16;
using testing::pe_detail::Put32;

std::vector<FixtureResource> SomeResources() {
  return {{ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, "VERSION"},
          {ResourceId::Number(kRtIcon), ResourceId::Number(1), 1033, "ICON"}};
}

Status LocateEnd(const std::string& pe, uint64_t* end) {
  const MemoryStream stream(pe);
  return FindImageEnd(stream, end);
}

TEST(PeImageTest, DamagedHeadersAreRefusedAlikeByTheLocatorAndTheEditor) {
  // Offsets of the fixture's headers; the damage is done to a fresh copy for each case.
  struct Offsets {
    size_t file_header, optional_header, section_table, first_section;
    bool pe32_plus;
  };
  const struct {
    const char* what;
    const char* reason;  // the part of the message that says which check refused it
    std::function<void(std::string&, const Offsets&)> damage;
  } cases[] = {
      {"cut inside the DOS header", "truncated DOS header",
       [](std::string& pe, const Offsets&) { pe.resize(0x30); }},
      {"the PE header's offset far past the end", "truncated PE header",
       [](std::string& pe, const Offsets&) { Put32(pe, 0x3C, 0xFFFFFFF0); }},
      {"the PE header's offset just before the end", "truncated PE header",
       [](std::string& pe, const Offsets&) {
         Put32(pe, 0x3C, static_cast<uint32_t>(pe.size() - 8));
       }},
      {"no PE signature", "missing PE signature",
       [](std::string& pe, const Offsets& o) { pe[o.file_header - 4] = 'X'; }},
      {"an optional header too small for its magic", "truncated optional header",
       [](std::string& pe, const Offsets& o) { Put16(pe, o.file_header + 16, 1); }},
      {"an optional header past the end", "truncated optional header",
       [](std::string& pe, const Offsets& o) {
         Put16(pe, o.file_header + 16, 0xFFF0);
         pe.resize(o.optional_header + 0x1000);
       }},
      {"an optional header of an unknown kind", "unknown optional header magic",
       [](std::string& pe, const Offsets& o) { Put16(pe, o.optional_header, 0x107); }},
      {"an optional header ending before its data directory count", "truncated optional header",
       [](std::string& pe, const Offsets& o) {
         Put16(pe, o.file_header + 16, o.pe32_plus ? 110 : 94);
       }},
      {"a file alignment that is no power of two", "not a power of two",
       [](std::string& pe, const Offsets& o) { Put32(pe, o.optional_header + 36, 0x300); }},
      {"a section alignment of zero", "not a power of two",
       [](std::string& pe, const Offsets& o) { Put32(pe, o.optional_header + 32, 0); }},
      {"a section table past the end", "truncated section table",
       [](std::string& pe, const Offsets& o) { Put16(pe, o.file_header + 2, 0xFFFF); }},
      {"cut inside the section table", "truncated section table",
       [](std::string& pe, const Offsets& o) { pe.resize(o.section_table + 40 + 20); }},
      {"section data past the end", "beyond the end of the file",
       [](std::string& pe, const Offsets&) { pe.resize(pe.size() - 0x100); }},
      // In 32-bit arithmetic 0xFFFFFF00 + 0x200 wraps to 0x100, inside the file.
      {"a section whose pointer and size overflow 32 bits", "beyond the end of the file",
       [](std::string& pe, const Offsets& o) { Put32(pe, o.first_section + 20, 0xFFFFFF00); }},
      {"a section of 4 GiB", "beyond the end of the file",
       [](std::string& pe, const Offsets& o) { Put32(pe, o.first_section + 16, 0xFFFFFFFF); }},
  };
  for (const bool pe32_plus : {false, true}) {
    PeFixtureOptions options;
    options.pe32_plus = pe32_plus;
    const std::string good = BuildPe(SomeResources(), options);
    const testing::PeLayout layout = testing::LayoutOf(good);
    const Offsets offsets{layout.optional_header - 20, layout.optional_header, layout.section_table,
                          layout.section_table, pe32_plus};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pe32_plus ? "PE32+: " : "PE32: ") + c.what);
      std::string pe = good;
      c.damage(pe, offsets);
      uint64_t end = 0;
      const Status located = LocateEnd(pe, &end);
      std::vector<PeResource> resources;
      const Status read = ReadPeResources(pe, &resources);
      EXPECT_EQ(located.code(), Status::Code::kCorruption) << located.message();
      EXPECT_EQ(read.code(), Status::Code::kCorruption) << read.message();
      EXPECT_NE(located.message().find(c.reason), std::string::npos) << located.message();
      EXPECT_EQ(located.message(), read.message());
    }
  }
}

TEST(PeImageTest, ASectionWithoutFileDataIsNoPartOfTheImageWhereverItPoints) {
  // The fixture without relocations leaves room in its headers for one more section header: an
  // uninitialized data section after the resources, with no bytes in the file. Its pointer
  // means nothing; the image still ends after the resources, so the archive begins there.
  PeFixtureOptions options;
  options.relocations = false;
  options.checksum = false;
  const std::string image = BuildPe(SomeResources(), options);
  options.appended = "PK\x03\x04 the appended archive";
  const std::string with_archive = BuildPe(SomeResources(), options);
  const testing::PeLayout layout = testing::LayoutOf(with_archive);
  ASSERT_EQ(layout.sections, 2u);
  ASSERT_LE(layout.section_table + 40 * 3, 0x200u);

  const struct {
    const char* what;
    uint32_t pointer;
  } cases[] = {
      {"pointer zero", 0},
      {"pointer into the appended archive", static_cast<uint32_t>(image.size() + 4)},
      {"pointer far past the end of the file", 0x7FFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pe = with_archive;
    const size_t bss = layout.section_table + 40 * 2;
    pe.replace(bss, 4, ".bss");
    Put32(pe, bss + 8, 0x1000);      // virtual size
    Put32(pe, bss + 12, 0x3000);     // virtual address, right after .rsrc
    Put32(pe, bss + 20, c.pointer);  // no file data: SizeOfRawData stays 0
    Put32(pe, bss + 36, 0xC0000080);
    Put16(pe, layout.optional_header - 20 + 2, 3);

    uint64_t end = 0;
    ASSERT_TRUE(LocateEnd(pe, &end).ok());
    EXPECT_EQ(end, image.size());
    PeImage decoded;
    ASSERT_TRUE(DecodePeImage(pe, &decoded).ok());
    EXPECT_EQ(decoded.image_end, image.size());

    // The editor reads the same file, and a rewrite keeps the archive right after the image.
    PeResourceEditor editor;
    ASSERT_TRUE(editor.Load(pe).ok());
    editor.Set(ResourceId::Number(kRtVersion), ResourceId::Number(1), 1033, "NEW VERSION");
    std::string saved;
    ASSERT_TRUE(editor.Save(&saved).ok());
    ASSERT_TRUE(LocateEnd(saved, &end).ok());
    EXPECT_EQ(saved.substr(end), options.appended);
  }
}

}  // namespace
}  // namespace lumo
