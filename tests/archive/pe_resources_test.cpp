// The resource editor and the icon and version edits built on it: trees laid
// out by another writer, the headers of a rewritten file, growth of the
// resource section, damaged input, and the edits' checks and messages. In the
// Windows build (under Wine) the same edits also go through the system's
// resource-update functions, and the system's own readers check the results.
#include "archive/pe_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "archive/exe_utils.h"
#include "archive/image_end.h"
#include "archive/pe_fixture.h"
#include "archive/pe_icon_group.h"
#include "archive/pe_resources_update.h"
#include "archive/pe_version_info.h"
#include "build_config.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
// imagehlp.h needs the types of windows.h.
#include <imagehlp.h>
#endif

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::BuildIco;
using testing::BuildPe;
using testing::DataDirectory;
using testing::FixtureResource;
using testing::OptionalField;
using testing::PeFixtureOptions;
using testing::RandomBytes;
using testing::ReadFile;
using testing::SectionsOf;
using testing::TempDir;
using testing::WriteFile;

ResourceId Num(uint16_t n) { return ResourceId::Number(n); }
ResourceId Str(std::string_view s) { return ResourceId::Name(s); }

// Used in failure messages alone. It gives the size and code page beside the identity, so a
// mismatch in contents or code page can be told from a wrong or misplaced resource.
std::string Describe(const PeResource& r) {
  return r.type.ToString() + "/" + r.name.ToString() + "/" + std::to_string(r.language) + " (" +
         std::to_string(r.data.size()) + " bytes, code page " + std::to_string(r.code_page) + ")";
}

// Resources the way a runtime holds them, with the cases the edits must get
// right: icons in several languages, a group in a language other than 1033,
// an icon no group of ours lists, a second group, a named type.
std::vector<FixtureResource> RuntimeLikeResources() {
  // The seeds and lengths differ per icon, so an icon stored under the wrong ID shows up as
  // different data. MAINICON lists icons 1 to 4, which sit in three languages (1033, 0 and 2057),
  // so an edit that looks for old icons in one language would leave some behind. Icon 7 belongs to
  // OTHER and has to survive an icon change.
  return {
      {Num(kRtIcon), Num(1), 1033, RandomBytes(40, 1)},
      {Num(kRtIcon), Num(2), 1033, RandomBytes(41, 2)},
      {Num(kRtIcon), Num(3), 0, RandomBytes(42, 3)},
      {Num(kRtIcon), Num(4), 2057, RandomBytes(43, 4)},
      {Num(kRtIcon), Num(7), 1033, RandomBytes(44, 7)},
      {Num(kRtGroupIcon), Str("MAINICON"), 2057, testing::BuildIconGroup({1, 2, 3, 4})},
      {Num(kRtGroupIcon), Str("OTHER"), 1033, testing::BuildIconGroup({7})},
      {Num(kRtVersion), Num(1), 1033, testing::TemplateVersionResource(), 1252},
      {Str("LUMODATA"), Str("CONFIG"), 0, "named type and name", 1252},
  };
}

// Turns the fixture's list into the form and order ReadPeResources returns, since the two are
// compared index by index. The sort runs by type, then name, then language, which matches the
// order of the three directory levels.
std::vector<PeResource> Expected(const std::vector<FixtureResource>& fixture) {
  std::vector<PeResource> out;
  for (const auto& f : fixture) out.push_back({f.type, f.name, f.language, f.code_page, f.data});
  std::sort(out.begin(), out.end(), [](const PeResource& a, const PeResource& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.name != b.name) return a.name < b.name;
    return a.language < b.language;
  });
  return out;
}

// Compares position by position, so a right set of resources in the wrong order fails too. The
// data is compared whole, but the message gives its size rather than its bytes.
void ExpectSameResources(const std::vector<PeResource>& actual,
                         const std::vector<PeResource>& expected, bool compare_code_pages = true) {
  // The loop indexes both vectors with one counter, so unequal sizes have to stop here. A failed
  // ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    const bool same = actual[i].type == expected[i].type && actual[i].name == expected[i].name &&
                      actual[i].language == expected[i].language &&
                      actual[i].data == expected[i].data &&
                      (!compare_code_pages || actual[i].code_page == expected[i].code_page);
    EXPECT_TRUE(same) << "resource " << i << ": " << Describe(actual[i]) << " instead of "
                      << Describe(expected[i]);
  }
}

// Rounds v up to a multiple of a, which must not be zero. AlignUp(0x1234, 0x1000) is 0x2233 /
// 0x1000 * 0x1000 = 0x2000, and 0x2000 stays 0x2000.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Everything a loader and a signer rely on after a rewrite: sections adjacent
// in memory, aligned and apart in the file; the image size, the initialized
// data size, the resource and relocation entries and the checksum agreeing
// with them; the appended bytes right after the image.
void ExpectConsistentImage(const std::string& pe, const std::string& appended) {
  const auto sections = SectionsOf(pe);
  // The optional header offsets used here (8, 32, 36, 56 and 64) mean the same in PE32 and PE32+:
  // the wider image base takes the place of two 4-byte fields before offset 32. One set of checks
  // therefore serves both kinds.
  const uint32_t section_alignment = OptionalField(pe, 32);
  const uint32_t file_alignment = OptionalField(pe, 36);
  uint64_t initialized = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const auto& s = sections[i];
    EXPECT_EQ(s.raw_pointer % file_alignment, 0u) << s.name;
    EXPECT_EQ(s.raw_size % file_alignment, 0u) << s.name;
    // Demands that the file backs the whole section, which holds for the fixture's sections. A
    // section of uninitialized data, with a virtual size and no file data, would fail here.
    EXPECT_GE(s.raw_size, s.virtual_size) << s.name;
    // 0x40 is the flag for initialized data. The sum uses the sizes in the file, already rounded
    // to the file alignment, and is compared with the header's total after the loop.
    if (s.characteristics & 0x40) initialized += s.raw_size;
    if (i > 0) {
      const auto& prev = sections[i - 1];
      // The loader wants no holes between sections in memory, so a section that moves has to land
      // exactly on the next aligned address after its predecessor. With an alignment of 0x1000, a
      // section at 0x2000 of size 0x1801 puts the next one at 0x4000.
      EXPECT_EQ(s.virtual_address,
                AlignUp(prev.virtual_address + prev.virtual_size, section_alignment))
          << s.name;
      EXPECT_EQ(s.raw_pointer, prev.raw_pointer + prev.raw_size) << s.name;
    }
    // Directory 2 is the resource directory; the third argument selects its size instead of its
    // address. Both have to follow the section, because a loader finds the resources through this
    // entry and not through the section's name.
    if (s.name == ".rsrc") {
      EXPECT_EQ(DataDirectory(pe, 2), s.virtual_address);
      EXPECT_EQ(DataDirectory(pe, 2, true), s.virtual_size);
    }
    // Directory 5 holds the base relocations. When the resources grow, this section moves in
    // memory and in the file, so its address has to be updated while its bytes arrive unchanged.
    if (s.name == ".reloc") {
      EXPECT_EQ(DataDirectory(pe, 5), s.virtual_address);
      EXPECT_EQ(pe.substr(s.raw_pointer, s.virtual_size), testing::FixtureRelocations());
    }
    // The code lies before the resources and has to come through a rewrite untouched. Comparing
    // its fill bytes catches a copy that starts at the wrong offset.
    if (s.name == ".text") {
      EXPECT_EQ(pe.substr(s.raw_pointer, 0x180), std::string(0x180, '\xC3'));
    }
  }
  // The size of the image in memory is the aligned end of the last section. It has to be
  // recomputed after growth even when the resource section itself is not the last one.
  const auto& last = sections.back();
  EXPECT_EQ(OptionalField(pe, 56),
            AlignUp(last.virtual_address + last.virtual_size, section_alignment));
  EXPECT_EQ(OptionalField(pe, 8), initialized);
  // The stored checksum can be compared with one computed over the same bytes because PeChecksum
  // leaves its own field out of the sum. It has to be written after the other header changes, or
  // it would describe an older state.
  EXPECT_EQ(OptionalField(pe, 64), PeChecksum(pe));
  // FindImageEnd is what locates an appended archive, so it has to agree with the rewritten
  // section table. With nothing appended, the image ends at the end of the file and the last
  // comparison is between two empty strings.
  MemoryStream stream(pe);
  uint64_t image_end = 0;
  ASSERT_TRUE(FindImageEnd(stream, &image_end).ok());
  EXPECT_EQ(image_end, pe.size() - appended.size());
  EXPECT_EQ(pe.substr(pe.size() - appended.size()), appended);
}

TEST(PeResourcesTest, ReadsTreesLaidOutByAnotherWriter) {
  for (bool plus : {false, true}) {
    PeFixtureOptions options;
    options.pe32_plus = plus;
    std::vector<PeResource> resources;
    ASSERT_TRUE(ReadPeResources(BuildPe(RuntimeLikeResources(), options), &resources).ok());
    ExpectSameResources(resources, Expected(RuntimeLikeResources()));
    // Named types come before numbered ones, as in the directory.
    EXPECT_EQ(resources.front().type, Str("LUMODATA")) << plus;
  }
}

// Runs load, optional addition, save and a fresh read for each layout. The cases cross the two
// header kinds with resources that are followed by relocations, by appended bytes, by both or by
// neither, since each follower has to move in its own way when the section grows.
TEST(PeResourcesTest, RewrittenFilesKeepEveryResourceAndConsistentHeaders) {
  const std::string archive = "PK\x03\x04" + RandomBytes(5000, 9);
  const struct {
    const char* what;
    bool plus;
    bool relocations;
    std::string appended;
    size_t added;  // bytes of a new resource
  } cases[] = {
      {"unchanged, PE32+", true, true, "", 0},
      {"unchanged, PE32", false, true, "", 0},
      {"a small addition fits in place", true, true, "", 100},
      {"growth moves the relocations, PE32+", true, true, "", 100000},
      {"growth moves the relocations, PE32", false, true, "", 100000},
      {"growth of the last section", true, false, "", 100000},
      {"growth moves an appended archive", true, true, archive, 100000},
      {"an appended archive stays after the image", false, false, archive, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeFixtureOptions options;
    options.pe32_plus = c.plus;
    options.relocations = c.relocations;
    options.appended = c.appended;
    const std::string original = BuildPe(RuntimeLikeResources(), options);
    PeResourceEditor editor;
    ASSERT_TRUE(editor.Load(original).ok());
    std::vector<PeResource> expected = Expected(RuntimeLikeResources());
    if (c.added) {
      const std::string data = RandomBytes(c.added, 11);
      // The new resource is expected where the sorted order puts it: the named type and the icons
      // (type 3) are passed over, and the search stops at the icon groups (type 14), the first
      // numbered type above 10. The expected code page 0 is what a resource added through Set
      // gets.
      editor.Set(Num(10), Str("ADDED"), 1033, data);
      expected.insert(std::find_if(expected.begin(), expected.end(),
                                   [](const PeResource& r) {
                                     return r.type.is_number() && r.type.number() > 10;
                                   }),
                      PeResource{Num(10), Str("ADDED"), 1033, 0, data});
    }
    std::string saved;
    ASSERT_TRUE(editor.Save(&saved).ok());
    std::vector<PeResource> resources;
    ASSERT_TRUE(ReadPeResources(saved, &resources).ok());
    ExpectSameResources(resources, expected);
    ExpectConsistentImage(saved, c.appended);
    // Growth is demanded just for the additions of 100000 bytes. The additions of 10 and 100 bytes
    // may disappear in the padding at the end of the section, so their file size is left
    // unchecked.
    if (c.added > 10000) {
      EXPECT_GT(saved.size(), original.size());
    }
  }
}

TEST(PeResourcesTest, TheResourceSectionGrowsOnlyOverSectionsItCanMove) {
  // A plain data section after the resources may be addressed by code: it
  // cannot move, so the resources may change only within their space.
  PeFixtureOptions options;
  options.section_after_resources = ".data2";
  const std::string pe = BuildPe(RuntimeLikeResources(), options);
  PeResourceEditor editor;
  ASSERT_TRUE(editor.Load(pe).ok());
  // These few bytes fit into the slack of the resource section, so the save succeeds and the file
  // keeps its size even though .data2 blocks any growth. The editor keeps this edit, and the next
  // save has to place both additions.
  editor.Set(Num(10), Num(1), 0, "small");
  std::string saved;
  ASSERT_TRUE(editor.Save(&saved).ok());
  EXPECT_EQ(saved.size(), pe.size());
  editor.Set(Num(10), Num(2), 0, RandomBytes(100000, 1));
  Status st = editor.Save(&saved);
  // The refusal is kNotSupported and not kCorruption: the file is valid, but its layout leaves no
  // room. The message has to name the section in the way, so that the user can tell why this
  // executable cannot be edited.
  EXPECT_EQ(st.code(), Status::Code::kNotSupported);
  EXPECT_NE(st.message().find(".data2"), std::string::npos) << st.message();

  // Base relocations that patch a section after the resources pin it too.
  std::string pinned = BuildPe(RuntimeLikeResources());
  // This is a copy of the headers taken before the patch, so the relocation section's values stay
  // usable while the bytes of the file change. The name check below keeps the patch from landing
  // in another section if the fixture's order changes.
  const auto sections = SectionsOf(pinned);
  const auto& reloc = sections.back();
  ASSERT_EQ(reloc.name, ".reloc");
  // The first four bytes of a relocation block give the address of the page it patches. Pointing
  // it at the relocation section itself makes a section behind the resources a target of
  // relocations, and moving that section would leave the block patching the wrong place.
  testing::pe_detail::Put32(pinned, reloc.raw_pointer, reloc.virtual_address);
  // Offset 64 of the optional header is the checksum field. The patch above changed the file's
  // sum, so it is computed again and the page address remains the one unusual thing about this
  // file.
  testing::pe_detail::Put32(pinned, testing::LayoutOf(pinned).optional_header + 64,
                            PeChecksum(pinned));
  ASSERT_TRUE(editor.Load(pinned).ok());
  editor.Set(Num(10), Num(2), 0, RandomBytes(100000, 1));
  st = editor.Save(&saved);
  EXPECT_EQ(st.code(), Status::Code::kNotSupported);
  EXPECT_NE(st.message().find("base relocations"), std::string::npos) << st.message();
}

// Removing the five icons makes the tree smaller while the section keeps its place and its size in
// the file. What follows the section therefore need not move, and only the virtual size drops.
TEST(PeResourcesTest, ShrinkingKeepsTheLayoutAndEmptiesTheTail) {
  const std::string pe = BuildPe(RuntimeLikeResources());
  PeResourceEditor editor;
  ASSERT_TRUE(editor.Load(pe).ok());
  for (const auto& r : Expected(RuntimeLikeResources())) {
    if (r.type == Num(kRtIcon)) {
      ASSERT_TRUE(editor.Remove(r.type, r.name, r.language));
    }
  }
  // A second removal of the same resource reports false, so a caller can tell that nothing was
  // there to remove.
  EXPECT_FALSE(editor.Remove(Num(kRtIcon), Num(1), 1033));
  std::string saved;
  ASSERT_TRUE(editor.Save(&saved).ok());
  ASSERT_EQ(saved.size(), pe.size());
  ExpectConsistentImage(saved, "");
  const auto before = SectionsOf(pe);
  const auto after = SectionsOf(saved);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].virtual_address, before[i].virtual_address) << after[i].name;
    EXPECT_EQ(after[i].raw_size, before[i].raw_size) << after[i].name;
  }
  // The fixture puts .rsrc second, after .text. The bytes between the new virtual size and the
  // size in the file have to be zero, or data of the removed icons would stay in the file behind
  // the shorter tree.
  const auto& rsrc = after[1];
  EXPECT_LT(rsrc.virtual_size, before[1].virtual_size);
  EXPECT_EQ(saved.substr(rsrc.raw_pointer + rsrc.virtual_size, rsrc.raw_size - rsrc.virtual_size),
            std::string(rsrc.raw_size - rsrc.virtual_size, '\0'));
}

// The file offset of the first data entry of the fixture's tree, and of the
// root directory, found by walking the tree as a loader does.
struct TreeOffsets {
  size_t root;
  size_t first_type_entry;
  size_t first_language_entry;
  size_t first_data_entry;
};

// Follows the first entry on each level and checks no bounds, so it must run on an undamaged file.
// It also relies on .rsrc being the second section.
TreeOffsets WalkFixture(const std::string& pe) {
  const auto rsrc = SectionsOf(pe)[1];
  // The directory holds an address in memory. Subtracting the section's address and adding its
  // file pointer gives the file offset: address 0x2000 in a section at 0x2000 with file pointer
  // 0x600 gives 0x600.
  const size_t root = rsrc.raw_pointer + (DataDirectory(pe, 2) - rsrc.virtual_address);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pe.data());
  // A directory has a 16-byte header and then its entries, so +16 is the first entry and +4 its
  // target. The high bit marks a subdirectory and is masked off; the rest counts from the root, so
  // 0x80000050 leads to root + 0x50.
  const size_t type_dir = root + (LoadLE32(p + root + 16 + 4) & 0x7FFFFFFF);
  const size_t name_dir = root + (LoadLE32(p + type_dir + 16 + 4) & 0x7FFFFFFF);
  // The entries of the third level are the languages, and they lead to data entries. The high bit
  // is clear there, so the value needs no mask.
  const size_t data = root + LoadLE32(p + name_dir + 16 + 4);
  return {root, root + 16, name_dir + 16, data};
}

TEST(PeResourcesTest, DamagedFilesAreRefusedNotRead) {
  using testing::pe_detail::Put32;
  const std::string good = BuildPe(RuntimeLikeResources());
  const TreeOffsets tree = WalkFixture(good);
  // A directory entry takes 8 bytes, so dirs + 16 is the address field of entry 2, the resources.
  // The case that writes 0x90000 there leaves the sections themselves intact.
  const size_t dirs = testing::LayoutOf(good).data_directories;
  // The tree cases each break one link. 0x80000000 is a subdirectory at offset 0, the root itself,
  // which would send a walk without a depth limit round in circles. 0x80FFFFF0 keeps the high bit
  // but points far outside the section. On the language level a set high bit is wrong whatever the
  // offset, as the tree ends there.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"no MZ header", [](std::string& pe) { pe[0] = 'X'; }},
      {"cut inside the headers", [](std::string& pe) { pe.resize(0x120); }},
      {"a section past the end of the file", [](std::string& pe) { pe.resize(pe.size() - 0x100); }},
      {"unknown optional header",
       [&](std::string& pe) { pe[testing::LayoutOf(pe).optional_header] = 7; }},
      {"the resource directory in no section",
       [&](std::string& pe) { Put32(pe, dirs + 16, 0x90000); }},
      {"a directory pointing back to the root",
       [&](std::string& pe) { Put32(pe, tree.first_type_entry + 4, 0x80000000); }},
      {"a subdirectory far outside the section",
       [&](std::string& pe) { Put32(pe, tree.first_type_entry + 4, 0x80FFFFF0); }},
      {"a name far outside the section",
       [&](std::string& pe) { Put32(pe, tree.first_type_entry, 0x80FFFFF0); }},
      {"a directory below the language level",
       [&](std::string& pe) { Put32(pe, tree.first_language_entry + 4, 0x80000000 | 0x100); }},
      {"data outside the file",
       [&](std::string& pe) { Put32(pe, tree.first_data_entry, 0x7FFF0000); }},
      {"data longer than its section",
       [&](std::string& pe) { Put32(pe, tree.first_data_entry + 4, 0x100000); }},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy. The offsets captured by the lambdas were taken from the good
    // file and hold for the copy until the damage is done.
    std::string pe = good;
    c.damage(pe);
    std::vector<PeResource> resources;
    Status st = ReadPeResources(pe, &resources);
    EXPECT_EQ(st.code(), Status::Code::kCorruption) << c.what << ": " << st.message();
    EXPECT_NE(st.message().find("Not a valid executable"), std::string::npos) << c.what;
  }
}

TEST(PeResourcesTest, ChecksumFollowsTheWordSumRule) {
  // Words with end-around carry, the checksum field read as zero, plus the length.
  PeFixtureOptions options;
  // With checksum off, the fixture's field need not match its contents, which is fine here because
  // the test compares computed sums with each other.
  options.checksum = false;
  std::string pe = BuildPe({}, options);
  const uint32_t base = PeChecksum(pe);
  const size_t field = testing::LayoutOf(pe).optional_header + 64;
  // Writing a value into the field must not change the result. Otherwise storing a checksum would
  // make it wrong at once.
  testing::pe_detail::Put32(pe, field, 0xDEADBEEF);
  EXPECT_EQ(PeChecksum(pe), base);
  // The file has an even length, so its last byte counts 0x100 times its value and adding one
  // raises the sum by 0x100. The length is unchanged, and the expected value assumes that the
  // 16-bit sum does not carry.
  pe.back() = static_cast<char>(pe.back() + 1);  // the high byte of the last word
  EXPECT_EQ(PeChecksum(pe), base + 0x100);
  pe.push_back('\x01');  // an odd length: the last byte is a word of its own
  // Of the two ones, the first is the value of the added byte, taken as the word 0x0001, and the
  // second is the length, which grew by one. The 0x100 remains from the step before.
  EXPECT_EQ(PeChecksum(pe), base + 0x100 + 1 + 1);
}

TEST(IconFileTest, UsableIconFilesAndWhyOthersAreNot) {
  const std::string ico = BuildIco({RandomBytes(100, 1), RandomBytes(200, 2)});
  // Returns a patched copy, so the cases do not affect one another. A directory entry starts at 6
  // + 16 * i and holds the image's size at +8 and its offset at +12, which is where the cases
  // write.
  auto with = [&](size_t at, uint32_t value) {
    std::string s = ico;
    testing::pe_detail::Put32(s, at, value);
    return s;
  };
  // The file has a directory of 6 + 2 * 16 = 38 bytes and 300 bytes of images. A size of 301 for
  // the first image, starting at 38, ends at 339, one byte past the end of 338. An offset of
  // 0xFFFFFFF0 plus the size 100 would wrap to 0x54 in 32 bits and seem to lie inside the file, so
  // it has to be caught as an overflow.
  const struct {
    const char* what;
    std::string file;
    const char* problem;  // empty: usable
  } cases[] = {
      {"two images", ico, ""},
      {"empty", "", "shorter than"},
      {"five bytes", ico.substr(0, 5), "shorter than"},
      {"an executable", "MZ" + ico.substr(2), "executable"},
      {"no images", std::string("\0\0\1\0\0\0", 6), "no images"},
      {"directory cut short", ico.substr(0, 6 + 16 + 8), "cut short"},
      {"first image partly beyond the end", with(6 + 8, 100 + 200 + 1), "image 1 lies beyond"},
      {"last image one byte short", ico.substr(0, ico.size() - 1), "image 2 lies beyond"},
      {"offset and size overflow", with(6 + 12, 0xFFFFFFF0), "overflow"},
  };
  for (const auto& c : cases) {
    const std::string problem = IconFileProblem(c.file);
    // An empty expectation needs its own branch: searching for an empty string succeeds in any
    // message, so a usable file reported as faulty would pass.
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
  }
}

TEST(IconFileTest, TheNewGroupCopiesTheOldHeaderAndTheImageEntries) {
  const std::string ico = BuildIco({RandomBytes(10, 1), RandomBytes(20, 2), RandomBytes(30, 3)});
  // The old header has unusual values (7, 2 and a count of 9) to show what is taken from where.
  // The first two fields are copied, while the count has to come from the icon file and becomes 3.
  const std::string group = BuildIconGroup(std::string("\x07\x00\x02\x00\x09\x00", 6), ico);
  ASSERT_EQ(group.size(), 6u + 3 * 14);
  EXPECT_EQ(group.substr(0, 6), std::string("\x07\x00\x02\x00\x03\x00", 6));
  for (size_t i = 0; i < 3; ++i) {
    // A group entry is an icon file entry with its last field changed: the first 12 bytes agree,
    // and the 4-byte file offset becomes a 2-byte icon ID. That makes 14 bytes instead of 16. The
    // new IDs count up from 100.
    EXPECT_EQ(group.substr(6 + 14 * i, 12), ico.substr(6 + 16 * i, 12)) << i;
    EXPECT_EQ(LoadLE16(reinterpret_cast<const uint8_t*>(group.data()) + 6 + 14 * i + 12), 100 + i);
  }
}

class ExeResourceTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts with an unedited executable and a valid icon file
  // of two images in a folder of its own. Tests that need other contents overwrite these files.
  void SetUp() override {
    exe_ = dir_.File("app.exe");
    ico_ = dir_.File("app.ico");
    images_ = {RandomBytes(300, 21), RandomBytes(1000, 22)};
    WriteFile(exe_, BuildPe(RuntimeLikeResources()));
    WriteFile(ico_, BuildIco(images_));
  }

  // Reads the file again on each call, so it shows what was written to disk. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  std::vector<PeResource> Resources() {
    std::vector<PeResource> resources;
    EXPECT_TRUE(ReadPeResources(ReadFile(exe_), &resources).ok());
    return resources;
  }
  // The result points into the vector passed in and is valid only as long as that vector is alive
  // and unchanged. A negative language accepts any language and gives the first match, which is
  // the lowest language in the reader's order. Null means not found.
  const PeResource* Find(const std::vector<PeResource>& all, const ResourceId& type,
                         const ResourceId& name, int language = -1) {
    for (const auto& r : all) {
      if (r.type == type && r.name == name && (language < 0 || r.language == language)) return &r;
    }
    return nullptr;
  }
  // Every file in the folder: a failed edit leaves no partial file behind.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::string exe_;
  std::string ico_;
  std::vector<std::string> images_;
};

TEST_F(ExeResourceTest, FourOldIconsGiveWayToTwoNewOnes) {
  ExeUtils utils(exe_);
  Status st = utils.ChangeExeIcon(exe_, ico_);
  ASSERT_TRUE(st.ok()) << st.message();
  const auto resources = Resources();

  const PeResource* group = Find(resources, Num(kRtGroupIcon), Str("MAINICON"));
  ASSERT_NE(group, nullptr);
  // The old group was in language 2057. The new one is written in US English, and the old one has
  // to go, because two groups of the same name would leave the choice of icon to the system's
  // language.
  EXPECT_EQ(group->language, kLanguageEnglishUs);
  EXPECT_EQ(Find(resources, Num(kRtGroupIcon), Str("MAINICON"), 2057), nullptr);
  // A header of 6 bytes and two entries of 14 bytes make 34.
  ASSERT_EQ(group->data.size(), 34u);
  EXPECT_EQ(group->data.substr(0, 6), std::string("\0\0\1\0\2\0", 6));
  const std::string ico = ReadFile(ico_);
  for (uint16_t i = 0; i < 2; ++i) {
    EXPECT_EQ(group->data.substr(6 + 14 * i, 12), ico.substr(6 + 16 * i, 12));
    EXPECT_EQ(LoadLE16(reinterpret_cast<const uint8_t*>(group->data.data()) + 6 + 14 * i + 12),
              100 + i);
    const PeResource* icon = Find(resources, Num(kRtIcon), Num(100 + i));
    ASSERT_NE(icon, nullptr) << i;
    EXPECT_EQ(icon->language, kLanguageEnglishUs);
    EXPECT_EQ(icon->data, images_[i]);
  }
  // The search ignores the language on purpose: the four old icons were stored in different
  // languages, and each has to be removed from the one it was in.
  for (uint16_t old_icon : {1, 2, 3, 4}) {
    EXPECT_EQ(Find(resources, Num(kRtIcon), Num(old_icon)), nullptr) << old_icon;
  }
  // What the old group did not list stays as it was.
  for (const auto& r : Expected(RuntimeLikeResources())) {
    if (r.type == Num(kRtIcon) && r.name.number() <= 4) continue;
    if (r.name == Str("MAINICON")) continue;
    const PeResource* kept = Find(resources, r.type, r.name, r.language);
    ASSERT_NE(kept, nullptr) << Describe(r);
    EXPECT_EQ(kept->data, r.data) << Describe(r);
  }
  // The fixture holds nine resources. Four icons go and two come, while the group is replaced by
  // another one, so seven remain. The count catches leftovers that the lookups above do not ask
  // for.
  EXPECT_EQ(resources.size(), Expected(RuntimeLikeResources()).size() - 4 + 2);
  ExpectConsistentImage(ReadFile(exe_), "");
}

TEST_F(ExeResourceTest, IconFailuresNameTheStepAndTheFileAndChangeNothing) {
  std::vector<FixtureResource> without_main_icon, damaged_group;
  for (const auto& r : RuntimeLikeResources()) {
    if (r.name != Str("MAINICON")) without_main_icon.push_back(r);
    damaged_group.push_back(r);
    // The header announces four images, but the data ends after its 6 bytes. The old icon IDs
    // cannot be read from it, so the edit has to stop before it removes anything.
    if (r.name == Str("MAINICON")) damaged_group.back().data = std::string("\0\0\1\0\4\0", 6);
  }
  PeFixtureOptions signed_options;
  signed_options.appended = std::string(0x100, '\x30');
  std::string signed_exe = BuildPe(RuntimeLikeResources(), signed_options);
  // Directory 4 describes the signature, and unlike the others it holds a file offset, not an
  // address in memory. It is set to the 0x100 appended bytes, with their length in the second
  // field, so the executable counts as signed whatever those bytes contain.
  testing::pe_detail::Put32(signed_exe, testing::LayoutOf(signed_exe).data_directories + 8 * 4,
                            static_cast<uint32_t>(signed_exe.size() - 0x100));
  testing::pe_detail::Put32(signed_exe, testing::LayoutOf(signed_exe).data_directories + 8 * 4 + 4,
                            0x100);
  PeFixtureOptions pinned;
  pinned.section_after_resources = ".data2";

  // The message parts tell at which step an edit stopped. In the case that is too large, the image
  // alone has the permitted size, so the header and the directory entry take the file over the
  // limit. In the invalid one, 40 bytes keep the directory (38 bytes) but cut off nearly all image
  // data.
  const struct {
    const char* what;
    std::string exe;
    std::string ico;  // empty: no icon file
    Status::Code code;
    std::vector<std::string> message;
  } cases[] = {
      {"no icon file",
       BuildPe(RuntimeLikeResources()),
       "",
       Status::Code::kNotFound,
       {"Icon file not found", ico_}},
      {"icon file too large",
       BuildPe(RuntimeLikeResources()),
       BuildIco({std::string(kMaxIconFileSize, 'x')}),
       Status::Code::kInvalidArgument,
       {"Icon file is too large", ico_}},
      {"icon file invalid",
       BuildPe(RuntimeLikeResources()),
       BuildIco(images_).substr(0, 40),
       Status::Code::kInvalidArgument,
       {"Icon file is invalid", ico_, "lies beyond"}},
      {"not an executable",
       "not an executable at all",
       BuildIco(images_),
       Status::Code::kCorruption,
       {"BeginUpdateResource failed (1)", "Not a valid executable"}},
      {"no MAINICON",
       BuildPe(without_main_icon),
       BuildIco(images_),
       Status::Code::kNotFound,
       {"FindResource failed (1)", "MAINICON"}},
      {"damaged MAINICON",
       BuildPe(damaged_group),
       BuildIco(images_),
       Status::Code::kCorruption,
       {"icon group MAINICON is damaged"}},
      {"signed",
       signed_exe,
       BuildIco(images_),
       Status::Code::kInvalidArgument,
       {"EndUpdateResource failed", "signed"}},
      {"no room to grow",
       BuildPe(RuntimeLikeResources(), pinned),
       BuildIco({RandomBytes(200000, 5)}),
       Status::Code::kNotSupported,
       {"EndUpdateResource failed", "cannot grow", ".data2"}},
  };
  for (const auto& c : cases) {
    WriteFile(exe_, c.exe);
    // The icon file of the previous case has to go first, or the case without an icon file would
    // find one. Removing a file that does not exist is no error here.
    fs::remove(ico_);
    if (!c.ico.empty()) WriteFile(ico_, c.ico);
    // Taken after the case's files are in place and before the edit, so a difference afterwards
    // comes from the edit itself.
    const auto files = Files();
    ExeUtils utils(exe_);
    Status st = utils.ChangeExeIcon(exe_, ico_);
    EXPECT_EQ(st.code(), c.code) << c.what << ": " << st.message();
    for (const auto& part : c.message) {
      EXPECT_NE(st.message().find(part), std::string::npos) << c.what << ": " << st.message();
    }
    EXPECT_NE(st.message().find("Cannot change the icon of " + exe_), std::string::npos)
        << st.message();
    // The file is compared byte for byte. This matters most for the cases that fail while saving,
    // when the new resources have already been prepared.
    EXPECT_EQ(ReadFile(exe_), c.exe) << c.what;
    EXPECT_EQ(Files(), files) << c.what;
  }
}

VersionValues AllValues(const std::string& company) {
  return {company,   "Description",     "2.5.0.1", "internal", "(c) Someone", "TM",
          "app.exe", "org.example.app", "Product", "2.5",      "Comments"};
}

TEST_F(ExeResourceTest, VersionValuesAreWrittenInPlaceIntoANeutralCopy) {
  const std::string template_resource = testing::TemplateVersionResource();
  const std::string company(255, 'C');  // exactly the space reserved
  ExeUtils utils(exe_);
  const VersionValues values = AllValues(company);
  Status st =
      utils.UpdateExeInfo(exe_, *values[0], *values[1], *values[2], *values[3], *values[4],
                          *values[5], *values[6], *values[7], *values[8], *values[9], *values[10]);
  ASSERT_TRUE(st.ok()) << st.message();
  auto resources = Resources();
  // The template is in US English and the new values go into a language-neutral copy beside it.
  // Both are looked up by language, since type and name are the same.
  const PeResource* neutral = Find(resources, Num(kRtVersion), Num(1), kLanguageNeutral);
  const PeResource* english = Find(resources, Num(kRtVersion), Num(1), kLanguageEnglishUs);
  ASSERT_NE(neutral, nullptr);
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->data, template_resource);  // the template stays beside the new values
  // Values are written into the space the template reserves, so no length field or offset in the
  // resource has to change and the size stays the same.
  ASSERT_EQ(neutral->data.size(), template_resource.size());
  // The header and the fixed part (numeric versions) are not touched.
  const size_t fixed_end = 6 + 2 * 16 + 52 + 2;
  // The compared part is 92 bytes: 6 for the header, 32 for the key VS_VERSION_INFO with its zero
  // in UTF-16, 2 for padding to a multiple of four and 52 for the fixed numbers.
  EXPECT_EQ(neutral->data.substr(0, fixed_end), template_resource.substr(0, fixed_end));

  std::vector<VersionString> strings;
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  ASSERT_TRUE(ReadVersionStrings(neutral->data, &strings, &translations).ok());
  EXPECT_EQ(translations, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0409, 0x04E4}}));
  ASSERT_EQ(strings.size(), kVersionInfoKeys.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    EXPECT_EQ(strings[i].table, "040904E4");
    EXPECT_EQ(strings[i].value, *values[i])
        << strings[i].key;  // OriginalFilename took OriginalFileName
    // Space is counted in UTF-16 units and includes the closing zero: 8 units hold a version of 7
    // characters, 256 units hold a text of 255.
    EXPECT_EQ(strings[i].space,
              kVersionInfoKeys[i].find("Version") != std::string_view::npos ? 8u : 256u);
  }

  // Each value's whole space is cleared: no blank of the template is left
  // behind a shorter value, only the blanks the values hold themselves.
  size_t blanks = 0, expected_blanks = 0;
  // Steps through the resource by UTF-16 units and counts the little-endian spaces. With these
  // values one is expected, the one in "(c) Someone"; a higher count means that blanks of the
  // template survived behind a shorter value.
  for (size_t i = 0; i + 1 < neutral->data.size(); i += 2) {
    blanks += neutral->data.compare(i, 2, " \0", 2) == 0;
  }
  for (const auto& value : values) expected_blanks += std::count(value->begin(), value->end(), ' ');
  EXPECT_EQ(blanks, expected_blanks);

  // A second update reads the neutral values and changes only what it is given.
  VersionValues product_only;
  // Entries left unset mean "leave as it is", which is different from an empty string. Index 8 is
  // the product name.
  product_only[8] = "Renamed";
  ASSERT_TRUE(utils.UpdateExeInfo(exe_, product_only).ok());
  resources = Resources();
  ASSERT_TRUE(ReadVersionStrings(Find(resources, Num(kRtVersion), Num(1), 0)->data, &strings).ok());
  // The company comes from the first update, which shows that the second one started from the
  // neutral copy. Starting from the template again would have brought back its blanks.
  EXPECT_EQ(strings[0].value, company);
  EXPECT_EQ(strings[8].value, "Renamed");
  EXPECT_EQ(Find(resources, Num(kRtVersion), Num(1), 1033)->data, template_resource);
  ExpectConsistentImage(ReadFile(exe_), "");
}

TEST_F(ExeResourceTest, ValuesLongerThanTheirSpaceAreRefused) {
  // These strings show that the limit counts UTF-16 units and not bytes. The accented letter takes
  // 2 bytes but one unit, so 255 of them (510 bytes) fit. An emoji takes two units: 127 of them
  // and an "x" make 255 and fit, 128 make 256 and do not.
  std::string e_acute_255, emoji_127;
  for (int i = 0; i < 255; ++i) e_acute_255 += "\xC3\xA9";
  for (int i = 0; i < 127; ++i) emoji_127 += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  const struct {
    size_t key;
    std::string value;
    bool fits;
  } cases[] = {
      {0, std::string(255, 'a'), true},
      {0, std::string(256, 'a'), false},
      {10, e_acute_255, true},
      {10, emoji_127 + "x", true},
      {10, emoji_127 + "\xF0\x9F\x98\x80", false},
      {2, "1.2.3.4", true},
      {2, "1.2.3.45", false},
      {9, "10.20.30.40", false},
  };
  for (const auto& c : cases) {
    const std::string original = BuildPe(RuntimeLikeResources());
    WriteFile(exe_, original);
    VersionValues values;
    values[c.key] = c.value;
    ExeUtils utils(exe_);
    Status st = utils.UpdateExeInfo(exe_, values);
    const std::string key(kVersionInfoKeys[c.key]);
    EXPECT_EQ(st.ok(), c.fits) << key << " " << c.value.size() << ": " << st.message();
    if (c.fits) {
      // The pointer from Find below leads into the vector returned by Resources(), which lives
      // until the end of that statement. The strings therefore have to be read within it.
      std::vector<VersionString> strings;
      ASSERT_TRUE(
          ReadVersionStrings(Find(Resources(), Num(kRtVersion), Num(1), 0)->data, &strings).ok());
      EXPECT_EQ(strings[c.key].value, c.value) << key;
      continue;
    }
    EXPECT_EQ(st.code(), Status::Code::kInvalidArgument);
    // The message gives the characters a user may enter, without the closing zero: 7 for the two
    // version keys, at indexes 2 and 9, and 255 for the others.
    for (const std::string& part :
         {"Cannot update the version information of " + exe_, "value of " + key,
          std::string(c.key == 2 || c.key == 9 ? "room for 7" : "room for 255")}) {
      EXPECT_NE(st.message().find(part), std::string::npos) << st.message();
    }
    EXPECT_EQ(ReadFile(exe_), original) << key;
  }
}

TEST_F(ExeResourceTest, MissingVersionInformationIsReported) {
  std::vector<FixtureResource> without_version;
  for (const auto& r : RuntimeLikeResources()) {
    if (r.type != Num(kRtVersion)) without_version.push_back(r);
  }
  const std::string original = BuildPe(without_version);
  WriteFile(exe_, original);
  ExeUtils utils(exe_);
  Status st = utils.UpdateExeInfo(exe_, AllValues("x"));
  EXPECT_EQ(st.code(), Status::Code::kNotFound);
  EXPECT_NE(st.message().find("has no version information"), std::string::npos) << st.message();
  EXPECT_EQ(ReadFile(exe_), original);
  // A mistyped path has to end in an error. The check below makes sure that the attempt did not
  // create a file under that name.
  st = utils.UpdateExeInfo(dir_.File("missing.exe"), AllValues("x"));
  EXPECT_NE(st.message().find("does not exist"), std::string::npos) << st.message();
  EXPECT_FALSE(fs::exists(dir_.File("missing.exe")));
}

TEST(VersionInfoTest, EveryTranslatedTableIsFilledAndOthersAreLeftAlone) {
  using testing::VersionTable;
  const std::u16string blanks(20, u' ');
  // Three tables hold the same key, so the results tell which tables were chosen. The second
  // writes its name and its key in lower case, and both still have to match.
  const std::vector<VersionTable> tables = {
      {u"040904E4", {{u"CompanyName", blanks}}},
      {u"040704b0", {{u"companyname", blanks}}},  // letter case differs from the translation's
      {u"041104B0", {{u"CompanyName", blanks}}},
  };
  VersionValues values;
  values[0] = "Acme";
  // The translations decide which tables are filled. One that names no existing table fills
  // nothing, yet the call succeeds. An empty list is different: it selects all three tables.
  const struct {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> translations;
    std::vector<std::string> expected;
  } cases[] = {
      {"two of three tables",
       {{0x0409, 0x04E4}, {0x0407, 0x04B0}},
       {"Acme", "Acme", std::string(20, ' ')}},
      {"a translation without its table",
       {{0x0C0A, 0x04E4}},
       {std::string(20, ' '), std::string(20, ' '), std::string(20, ' ')}},
      {"no translation table: all of them", {}, {"Acme", "Acme", "Acme"}},
  };
  for (const auto& c : cases) {
    std::string resource = testing::BuildVersionResource(tables, c.translations);
    ASSERT_TRUE(FillVersionValues(&resource, values).ok()) << c.what;
    std::vector<VersionString> strings;
    ASSERT_TRUE(ReadVersionStrings(resource, &strings).ok()) << c.what;
    ASSERT_EQ(strings.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(strings[i].value, c.expected[i]) << c.what << " table " << i;
    }
  }
  // A damaged resource is refused rather than written over.
  std::string damaged = testing::BuildVersionResource(tables, {});
  // The lengths stored inside the resource now reach 30 bytes past its end. Trusting them would
  // write beyond the buffer.
  damaged.resize(damaged.size() - 30);
  EXPECT_EQ(FillVersionValues(&damaged, values).code(), Status::Code::kCorruption);
}

TEST(VersionInfoTest, KeysAreFoundRegardlessOfLetterCase) {
  const struct {
    const char* key;
    int index;
  } cases[] = {{"CompanyName", 0},
               {"companyname", 0},
               {"OriginalFilename", 6},
               {"ORIGINALFILENAME", 6},
               {"Comments", 10},
               {"Company", -1},
               {"", -1},
               {"CompanyName ", -1}};
  // The whole key has to match apart from letter case, so the beginning of a key, an empty string
  // and a key with a trailing space give -1. The index is the position in VersionValues.
  for (const auto& c : cases) EXPECT_EQ(VersionInfoKeyIndex(c.key), c.index) << c.key;
}

#ifndef _WIN32
// Both files exist and are valid here, so the error can only come from the choice of writer. The
// choice has to be refused openly and not replaced by the portable writer.
TEST_F(ExeResourceTest, TheSystemWriterExistsOnlyOnWindows) {
  const std::string original = ReadFile(exe_);
  ExeUtils utils(exe_);
  utils.SetResourceWriter(ResourceWriter::kSystem);
  // Both calls run, in this order, while the list is built and before the first check. The file
  // comparison at the end therefore covers the two of them.
  for (const Status& st :
       {utils.ChangeExeIcon(exe_, ico_), utils.UpdateExeInfo(exe_, AllValues("x"))}) {
    EXPECT_EQ(st.code(), Status::Code::kNotSupported);
    EXPECT_NE(st.message().find("Only supported on Windows NT and above"), std::string::npos)
        << st.message();
  }
  EXPECT_EQ(ReadFile(exe_), original);
}
#endif

#ifdef _WIN32
// Widens byte by byte, which is right for ASCII only. The paths and keys passed in have to be
// ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A version value as the system's version functions read it.
std::string SystemVersionValue(const std::string& exe, const std::string& key) {
  // Failures come back as text in angle brackets, so a failed comparison shows which step went
  // wrong. The lookup is fixed to the table 040904E4, the one the template has.
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(Wide(exe).c_str(), &handle);
  if (size == 0) return "<no version information>";
  std::string buffer(size, '\0');
  if (!GetFileVersionInfoW(Wide(exe).c_str(), 0, size, buffer.data())) return "<unreadable>";
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(buffer.data(), Wide("\\StringFileInfo\\040904E4\\" + key).c_str(), &value,
                      &length)) {
    return "<no " + key + ">";
  }
  // The value points into the buffer and ends with a zero, so it is copied here before the buffer
  // goes away.
  std::u16string text(static_cast<const char16_t*>(value));
  return std::string(text.begin(), text.end());  // the tests' values are ASCII
}

TEST(SystemResourceTest, TheRuntimeCarriesTheIconAndTheVersionTemplate) {
  std::vector<PeResource> resources;
  ASSERT_TRUE(ReadPeResources(ReadFile(LUMO_RUNTIME_PATH), &resources).ok());
  const PeResource* group = nullptr;
  const PeResource* version = nullptr;
  for (const auto& r : resources) {
    if (r.type == Num(kRtGroupIcon) && r.name == Str("MAINICON")) group = &r;
    if (r.type == Num(kRtVersion) && r.name == Num(1)) version = &r;
  }
  ASSERT_NE(group, nullptr);
  // The 2-byte field at offset 4 of a group is its number of images.
  EXPECT_EQ(LoadLE16(reinterpret_cast<const uint8_t*>(group->data.data()) + 4), 4);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, kLanguageEnglishUs);
  std::vector<VersionString> strings;
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  ASSERT_TRUE(ReadVersionStrings(version->data, &strings, &translations).ok());
  EXPECT_EQ(translations, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0409, 0x04E4}}));
  ASSERT_EQ(strings.size(), kVersionInfoKeys.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    EXPECT_EQ(VersionInfoKeyIndex(strings[i].key), static_cast<int>(i)) << strings[i].key;
    const bool version_key = strings[i].key.find("Version") != std::string::npos;
    // The versions are the project's, in four numbers: at least the 7 characters and the zero
    // that --version-info may fill.
    EXPECT_EQ(strings[i].value, version_key ? LUMO_VERSION_QUAD : std::string(255, ' '))
        << strings[i].key;
    EXPECT_EQ(strings[i].space, version_key ? sizeof(LUMO_VERSION_QUAD) : 256u) << strings[i].key;
    if (version_key) EXPECT_GE(strings[i].space, 8u);
  }
}

TEST(SystemResourceTest, PortableAndSystemWritersGiveTheSameResources) {
  TempDir dir;
  const std::string ico = dir.File("new.ico");
  const std::vector<std::string> images = {RandomBytes(700, 31), RandomBytes(3000, 32)};
  WriteFile(ico, BuildIco(images));
  const VersionValues values = AllValues(std::string(255, 'Q'));
  const std::string runtime = ReadFile(LUMO_RUNTIME_PATH);
  std::vector<PeResource> original;
  ASSERT_TRUE(ReadPeResources(runtime, &original).ok());

  // Icon and version through one writer each, and mixed: the system's
  // functions then read and rewrite the tree our editor laid out.
  const struct {
    const char* what;
    ResourceWriter icon;
    ResourceWriter version;
  } cases[] = {
      {"portable", ResourceWriter::kPortable, ResourceWriter::kPortable},
      {"system", ResourceWriter::kSystem, ResourceWriter::kSystem},
      {"portable icon, system version", ResourceWriter::kPortable, ResourceWriter::kSystem},
  };
  std::vector<std::vector<PeResource>> results;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string exe = dir.File(std::string(c.what) + ".exe");
    WriteFile(exe, runtime);
    ExeUtils utils(exe);
    // The writer is chosen separately for each edit, so one ExeUtils object can produce the mixed
    // case: the version edit then works on the file the icon edit left behind.
    utils.SetResourceWriter(c.icon);
    Status st = utils.ChangeExeIcon(exe, ico);
    ASSERT_TRUE(st.ok()) << st.message();
    utils.SetResourceWriter(c.version);
    st = utils.UpdateExeInfo(exe, values);
    ASSERT_TRUE(st.ok()) << st.message();
    // The system's version functions read the new values through the neutral resource.
    EXPECT_EQ(SystemVersionValue(exe, "CompanyName"), *values[0]);
    EXPECT_EQ(SystemVersionValue(exe, "OriginalFilename"), *values[6]);
    EXPECT_EQ(SystemVersionValue(exe, "FileVersion"), *values[2]);
    std::vector<PeResource> resources;
    ASSERT_TRUE(ReadPeResources(ReadFile(exe), &resources).ok());
    results.push_back(resources);
    // Limited to the case whose last edit went through our editor, as that edit determines the
    // checksum left in the file.
    if (c.version == ResourceWriter::kPortable) {
      // Our checksum is the one the system computes.
      DWORD stored = 0, computed = 0;
      ASSERT_EQ(MapFileAndCheckSumW(Wide(exe).c_str(), &stored, &computed), CHECKSUM_SUCCESS);
      EXPECT_EQ(stored, computed);
    }
  }
  // The results stand in the order of the cases: 0 portable, 1 system, 2 mixed. The mixed one can
  // be compared in full, code pages included, because our editor had removed the old icons before
  // the system's functions saw the file.
  ExpectSameResources(results[2], results[0]);
  // Every resource our editor writes, the system's functions write alike. Wine's
  // EndUpdateResource merges the file's own resources back in, so the old icons
  // that UpdateResource deleted may stay there, unchanged; nothing else may differ.
  const std::vector<PeResource>& portable = results[0];
  const std::vector<PeResource>& system = results[1];
  // Code pages are left out when the two writers are compared; identity and data have to agree.
  auto same = [](const PeResource& a, const PeResource& b) {
    return a.type == b.type && a.name == b.name && a.language == b.language && a.data == b.data;
  };
  for (const auto& r : portable) {
    EXPECT_TRUE(
        std::any_of(system.begin(), system.end(), [&](const PeResource& s) { return same(r, s); }))
        << "the system's writer lacks " << Describe(r);
  }
  for (const auto& r : system) {
    if (std::any_of(portable.begin(), portable.end(),
                    [&](const PeResource& p) { return same(r, p); })) {
      continue;
    }
    // An extra resource is accepted only if it is an icon with an ID below those of the new ones
    // and equals, byte for byte, one of the untouched runtime. A changed old icon or a resource of
    // another type still fails.
    const bool old_icon = r.type == Num(kRtIcon) && r.name.is_number() &&
                          r.name.number() < kFirstIconId &&
                          std::any_of(original.begin(), original.end(),
                                      [&](const PeResource& o) { return same(r, o); });
    EXPECT_TRUE(old_icon) << "the system's writer added " << Describe(r);
  }
}

TEST(SystemResourceTest, TheEditedRuntimeStillRuns) {
  TempDir dir;
  const std::string exe = dir.File("edited.exe");
  WriteFile(exe, ReadFile(LUMO_RUNTIME_PATH));
  // Images of 50000 and 90000 bytes are large enough to make the resource section grow in an
  // ordinary runtime, so what runs below is a file whose later sections may have moved.
  WriteFile(dir.File("big.ico"), BuildIco({RandomBytes(50000, 41), RandomBytes(90000, 42)}));
  ExeUtils utils(exe);
  ASSERT_TRUE(utils.ChangeExeIcon(exe, dir.File("big.ico")).ok());
  ASSERT_TRUE(utils.UpdateExeInfo(exe, AllValues("Runs")).ok());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The quotes keep a path with spaces in one piece. CreateProcessW may write to the command line,
  // so it gets the string's own buffer and not a constant.
  std::wstring command = L"\"" + Wide(exe) + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  // A runtime with a window port may wait for its user; running that long is running.
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &exit_code);
  } else {
    // Termination is asynchronous, so the second wait lets the process end before the temporary
    // folder is removed; a running executable cannot be deleted.
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // An image the loader refuses, or a crash, ends with an NTSTATUS error code
  // (0xC0000000 and above); the runtime's own ends return from main.
  EXPECT_LT(exit_code, 0xC0000000u) << std::hex << exit_code;
}
#endif

}  // namespace
}  // namespace lumo
