/*
 * Checks the SysUtils helpers for size texts, path rules, file masks, command lines, files and
 * folders, and processes. The table tests for paths and masks pass the rule set explicitly, so
 * Windows and POSIX behaviour are both covered whichever system runs them. The file tests work on
 * real files in temporary folders and skip themselves where the system cannot provide sparse files
 * or links. Most process tests use a headless platform: they first load it with answers, then call
 * the helper, then inspect the requests it recorded.
 */
#include "util/sys_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "fakes/headless_platform.h"
#include "port/os/os_process.h"
#include "test_support.h"
#include "util/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lumo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
constexpr PathRules kWin = PathRules::kWindows;
constexpr PathRules kPosix = PathRules::kPosix;

// A unit is used only above 1024 of the one before it, so 1024 is still bytes and 1025 becomes KB.
// At most two decimals are shown and trailing zeroes are dropped: 1025 / 1024 = 1.00098 prints as
// "1".
TEST(FormatByteSizeTest, PicksTheUnitWithStrictComparisons) {
  static const struct {
    // The largest value, 2^63 - 1, divided by 2^30 lies just below 2^33 and rounds to 8589934592.
    // The smallest has no positive counterpart, so it cannot be handled by negating it first.
    int64_t bytes;
    // Appears only when decimals follow it.
    char separator;
    const char* text;
  } cases[] = {
      {0, '.', " bytes"},  // no digit for a zero integer part
      {1, '.', "1 bytes"},
      {1024, '.', "1024 bytes"},
      {1025, '.', "1 KB"},
      {1536, '.', "1.5 KB"},
      {1536, ',', "1,5 KB"},
      {1152, '.', "1.13 KB"},     // 1.125: half rounds away from zero
      {1075, '.', "1.05 KB"},     // 1.0498...
      {1048575, '.', "1024 KB"},  // 1023.999 rounds up into the next integer
      {1048576, '.', "1024 KB"},
      {1048577, '.', "1 MB"},
      {1073741824, '.', "1024 MB"},
      {1073741825, '.', "1 GB"},
      {5LL << 30, '.', "5 GB"},
      {(5LL << 30) + (1LL << 29) + (1LL << 28), ',', "5,75 GB"},
      {std::numeric_limits<int64_t>::max(), '.', "8589934592 GB"},
      {-5, '.', "-5 bytes"},
      {-2048, '.', "-2048 bytes"},  // negative sizes always fall to the last row
      {std::numeric_limits<int64_t>::min(), '.', "-9223372036854775808 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SysUtils::FormatByteSize(c.bytes, c.separator), c.text) << c.bytes;
  }
}

// Under Windows rules a path needs a drive letter with a colon, or a server together with a share.
// "C:x" therefore counts as absolute although no separator follows the colon, while "\x" does not
// because it names no drive. Under POSIX rules the leading slash alone decides, so drive and share
// spellings are ordinary relative names.
TEST(PathRulesTest, AbsolutePathsHaveADrivePartOrARoot) {
  static const struct {
    PathRules rules;
    const char* path;
    bool absolute;
  } cases[] = {
      {kWin, "C:\\x", true},
      {kWin, "c:", true},
      {kWin, "C:x", true},
      {kWin, "C:/x", true},
      {kWin, "\\\\srv\\share", true},
      {kWin, "\\\\srv\\share\\f", true},
      {kWin, "//srv/share/f", true},
      {kWin, "\\\\srv", false},
      {kWin, "\\\\srv\\", false},
      {kWin, "\\\\", false},
      {kWin, "\\x", false},
      {kWin, "/x", false},
      {kWin, "x\\y", false},
      {kWin, "1:\\x", false},
      {kWin, "", false},
      {kPosix, "/x", true},
      {kPosix, "/", true},
      {kPosix, "x/y", false},
      {kPosix, "C:\\x", false},
      {kPosix, "\\\\srv\\share", false},
      {kPosix, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SysUtils::IsAbsolutePath(c.path, c.rules), c.absolute)
        << c.path << (c.rules == kWin ? " (Windows)" : " (POSIX)");
  }
}

// A relative name is appended to the base, then "." and ".." are resolved: "..\a.txt" in "C:\x\y"
// becomes "C:\x\y\..\a.txt", where ".." removes "y". The Windows rules also turn forward slashes
// into backslashes. The paths are made up, so the answer must not depend on what exists on the
// disk.
TEST(PathRulesTest, ExpandFileNameRelBaseDir) {
  static const struct {
    PathRules rules;
    const char* file_name;
    // Gives the same result with or without a trailing delimiter. When it is empty, a relative
    // name stays relative, and "a/.." then becomes "." instead of an empty text.
    const char* base_dir;
    const char* expected;
  } cases[] = {
      {kWin, "..\\a.txt", "C:\\x\\y", "C:\\x\\a.txt"},
      {kWin, "..\\a.txt", "C:\\x\\y\\", "C:\\x\\a.txt"},
      {kWin, ".\\sub/dir\\..\\f.txt", "C:\\x", "C:\\x\\sub\\f.txt"},
      {kWin, "..\\..\\..\\a", "C:\\x", "C:\\a"},                  // never above the drive's root
      {kWin, "D:\\p\\.\\q\\..\\r.txt", "C:\\x", "D:\\p\\r.txt"},  // absolute: only canonicalised
      {kWin, "\\\\srv\\share\\..\\..\\a", "C:\\x", "\\\\srv\\share\\a"},  // nor above the share
      {kWin, "\\rooted\\f", "C:\\x", "\\rooted\\f"},  // a leading separator is not relative
      {kWin, "c:\\X\\..\\Y\\\\", "", "c:\\Y\\"},      // a trailing delimiter stays
      {kWin, "a.txt", "", "a.txt"},
      {kPosix, "../a.txt", "/x/y", "/x/a.txt"},
      {kPosix, "/p/./q/../r", "/x", "/p/r"},
      {kPosix, "../../../a", "/x", "/a"},
      {kPosix, "a\\b", "/x", "/x/a\\b"},  // a backslash is part of a name
      {kPosix, "a//b/./", "/x/", "/x/a/b/"},
      {kPosix, "../a", "", "../a"},  // relative without a base: leading ".." kept
      {kPosix, "a/..", "", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SysUtils::ExpandFileNameRelBaseDir(c.file_name, c.base_dir, c.rules), c.expected)
        << c.file_name << " in " << c.base_dir;
  }
}

// The path is canonicalised before its last part is removed: "/a/b/../c" becomes "/a/c" and gives
// "/a/". A trailing delimiter does not count as a further part. A drive root, a share and "/" are
// their own parents, so a loop that climbs upwards has to stop when the path no longer changes.
TEST(PathRulesTest, ParentDirPathEndsWithADelimiter) {
  static const struct {
    PathRules rules;
    const char* path;
    const char* expected;
  } cases[] = {
      {kWin, "C:\\x\\y", "C:\\x\\"},
      {kWin, "C:\\x\\y\\", "C:\\x\\"},
      {kWin, "C:/x/y", "C:\\x\\"},
      {kWin, "C:\\x", "C:\\"},
      {kWin, "C:\\", "C:\\"},
      {kWin, "\\\\srv\\share\\d", "\\\\srv\\share\\"},
      {kWin, "\\\\srv\\share", "\\\\srv\\share\\"},
      {kPosix, "/x/y", "/x/"},
      {kPosix, "/x/y/", "/x/"},
      {kPosix, "/a/b/../c", "/a/"},
      {kPosix, "/x", "/"},
      {kPosix, "/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SysUtils::GetParentDirPath(c.path, c.rules), c.expected) << c.path;
  }
}

TEST(PathRulesTest, RelativeParentIsTakenFromTheCurrentFolder) {
  // Read at run time because the answer depends on the folder the tests are started from. No rule
  // set is passed below, so the calls use the default one.
  const std::string current = WithTrailingDelimiter(PathToUtf8(fs::current_path()));
  EXPECT_EQ(SysUtils::GetParentDirPath("child"), current);
  EXPECT_EQ(SysUtils::GetParentDirPath("a/b"), WithTrailingDelimiter(current + "a"));
}

// A mask has to cover the whole name, so "*.txt" rejects "a.txt.bak", but an empty mask accepts
// the name. In "abcbc" against "a*bc" the first "bc" leaves two characters over, so the star has
// to take it and let the mask end on the second "bc". A closing ".*" also accepts a name without
// any dot, as in "noext".
TEST(FileMaskTest, StarsAndQuestionMarks) {
  static const struct {
    const char* name;
    const char* mask;
    bool windows;  // the answer with each system's rules
    bool posix;
  } cases[] = {
      // clang-format off
      {"readme", "*.*", true, true},  // "*.*" matches names without a dot too
      {".hidden", "*.*", true, true},
      {"a.txt", "*.txt", true, true},
      {"a.TXT", "*.txt", true, false},  // Windows masks ignore letter case
      {"a.txt", "?.txt", true, true},
      {"ab.txt", "?.txt", false, false},
      {"\xC3\xA9.txt", "?.txt", true, true},  // "?" is one character, not one byte
      {"a.tar.gz", "*.gz", true, true},
      {"a.txt.bak", "*.txt", false, false},
      {"abcbc", "a*bc", true, true},  // the star must give back what it took
      {"abc", "a*d", false, false},
      {"noext", "noext.*", true, true},
      {"other", "noext.*", false, false},
      {"x", "", true, true},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SysUtils::MatchesFileMask(c.name, c.mask, kWin), c.windows)
        << c.name << " ~ " << c.mask;
    EXPECT_EQ(SysUtils::MatchesFileMask(c.name, c.mask, kPosix), c.posix)
        << c.name << " ~ " << c.mask;
  }
}

// Blanks and tabs separate arguments only outside quotes, and quotes may open and close in the
// middle of an argument. An empty pair of quotes is an empty argument, whereas blanks alone give
// none. The C++ literals double each backslash: the row for 2n is really two backslashes and a
// quote, which leaves one backslash and opens a quoted part that keeps "a b" together.
TEST(CommandLineTest, SplitsAsTheStartUpCodeDoes) {
  static const struct {
    const char* text;
    Strings arguments;
  } cases[] = {
      {"/silent /install", {"/silent", "/install"}},
      {"", {}},
      {" \t ", {}},
      {"  a   b  ", {"a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
      {"\"\"", {""}},
      {"a\"b c\"d", {"ab cd"}},
      {"a\\b\\\\c", {"a\\b\\\\c"}},  // backslashes not before a quote are plain
      {"\\\\\"a b\"", {"\\a b"}},    // 2n backslashes + quote: n, and the quote opens
      {"\\\"a b", {"\"a", "b"}},     // 2n+1: n and a literal quote
  };
  for (const auto& c : cases) EXPECT_EQ(SysUtils::SplitCommandLine(c.text), c.arguments) << c.text;
}

// ---- Files and folders ---------------------------------------------------------------------

TEST(GetSizeOfFileTest, SizesOfFilesFoldersAndMissingPaths) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("three.bin"), "abc");
  testing::WriteFile(dir.File("empty.bin"), "");
  fs::create_directory(dir.path() / "folder");
  // A folder has size 0 like an empty file, and -1 is kept for a path that cannot be found,
  // including the empty one.
  const struct {
    std::string path;
    int64_t size;
  } cases[] = {
      {dir.File("three.bin"), 3},
      {dir.File("empty.bin"), 0},
      {dir.File("folder"), 0},
      {dir.File("missing.bin"), -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(SysUtils::GetSizeOfFile(c.path), c.size) << c.path;
}

// Guards against a size cut to 32 bits: 5 GB is 0x140000000, whose lower half 0x40000000 would
// read as 1 GB.
TEST(GetSizeOfFileTest, FullSizeAboveFourGigabytes) {
  testing::TempDir dir;
  const std::string path = dir.File("big.bin");
  testing::WriteFile(path, "");
#ifndef _WIN32
  // Extending a file must not write gigabytes: probe with 64 MB whether the file system leaves
  // the extension unallocated.
  std::error_code probe_error;
  fs::resize_file(PathFromUtf8(path), 64 << 20, probe_error);
  struct stat st {};
  // st_blocks counts units of 512 bytes. If 32 MB or more of the 64 MB are really allocated,
  // extending to 5 GB would fill the disk instead of leaving a hole.
  if (probe_error || stat(path.c_str(), &st) != 0 || st.st_blocks * 512 >= (32 << 20)) {
    GTEST_SKIP() << "the temporary folder's file system does not keep sparse files";
  }
#else
  std::error_code space_error;
  const fs::space_info space = fs::space(dir.path(), space_error);
  // The extension may be allocated in full here, so the space must really be there; 6 GB leaves a
  // margin above the file's 5 GB.
  if (space_error || space.available < (6ULL << 30)) {
    GTEST_SKIP() << "not enough free space for a 5 GB file";
  }
#endif
  // 5 GB exactly, and one with both 32-bit halves non-zero.
  for (const uint64_t size : {5ULL << 30, (5ULL << 30) + 4097}) {
    std::error_code ec;
    fs::resize_file(PathFromUtf8(path), size, ec);
    // A file system may limit the size of a single file, as FAT32 does just below 4 GB, so a
    // refusal says nothing about GetSizeOfFile.
    if (ec) GTEST_SKIP() << "the file system refuses a 5 GB sparse file: " << ec.message();
    EXPECT_EQ(SysUtils::GetSizeOfFile(path), static_cast<int64_t>(size));
  }
}

// A folder with two sub-folders, four files (one hidden by name, one without extension) and a
// file one level down, which top-level listing never reaches.
class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = PathToUtf8(dir_.path());
    fs::create_directory(dir_.path() / "d1");
    // The dot in the name lets a mask such as "*.x" select a folder.
    fs::create_directory(dir_.path() / "d2.x");
    testing::WriteFile(dir_.File("a.txt"), "12345");
    testing::WriteFile(dir_.File("b.TXT"), "1234567");
    testing::WriteFile(dir_.File("noext"), "1");
    testing::WriteFile(dir_.File(".hidden"), "12");
    // Far larger than the four top-level files together, so counting it by mistake would stand out
    // in a size total.
    testing::WriteFile((dir_.path() / "d1" / "deep.txt").string(), std::string(1000, 'x'));
  }

  // Listings hold full paths, so the expected names are put behind the root in the same way.
  std::string Full(const std::string& name) const { return WithTrailingDelimiter(root_) + name; }

  testing::TempDir dir_;
  std::string root_;
};

// The mask filters folders as well as files: "*.txt" lists no folder even when folders are asked
// for, and "d?" picks d1 but not d2.x. The upper-case b.TXT matches "*.txt" only under Windows
// rules, hence the choice by native rules.
TEST_F(DirectoryListingTest, FoldersFirstThenFilesMatchingTheMask) {
  const bool windows = kNativePathRules == kWin;
  const struct {
    bool include_dirs;
    const char* mask;
    std::set<std::string> dirs;
    std::set<std::string> files;
  } cases[] = {
      {true, "*.*", {"d1", "d2.x"}, {"a.txt", "b.TXT", "noext", ".hidden"}},
      {false, "*.*", {}, {"a.txt", "b.TXT", "noext", ".hidden"}},
      {true,
       "*.txt",
       {},
       windows ? std::set<std::string>{"a.txt", "b.TXT"} : std::set<std::string>{"a.txt"}},
      {true, "d?", {"d1"}, {}},
      {true, "*.x", {"d2.x"}, {}},
  };
  for (const auto& c : cases) {
    // The old entry has to be gone afterwards: the list is replaced, not appended to.
    Strings list = {"stale entry"};
    SysUtils::GetDirectoryFiles(root_, c.include_dirs, &list, c.mask);
    // The sets below would hide duplicates, so the number of entries is checked first.
    ASSERT_EQ(list.size(), c.dirs.size() + c.files.size()) << c.mask;
    std::set<std::string> dirs, files;
    // Splits by position: the first dirs.size() entries have to be the folders and the rest the
    // files. The sets leave the order inside each group open, because the file system may return
    // names in any order.
    for (size_t i = 0; i < list.size(); ++i) {
      (i < c.dirs.size() ? dirs : files).insert(list[i]);
    }
    std::set<std::string> expected_dirs, expected_files;
    for (const std::string& name : c.dirs) expected_dirs.insert(Full(name));
    for (const std::string& name : c.files) expected_files.insert(Full(name));
    EXPECT_EQ(dirs, expected_dirs) << c.mask;
    EXPECT_EQ(files, expected_files) << c.mask;
  }
}

TEST_F(DirectoryListingTest, RootWithTrailingDelimiterGivesSinglePaths) {
  Strings list;
  // The expected path has a single delimiter, so the root's own one must not be doubled.
  SysUtils::GetDirectoryFiles(WithTrailingDelimiter(root_), false, &list, "a.txt");
  EXPECT_EQ(list, Strings{Full("a.txt")});
}

TEST_F(DirectoryListingTest, MissingRootClearsTheList) {
  Strings list = {"stale entry"};
  SysUtils::GetDirectoryFiles(Full("missing"), true, &list);
  EXPECT_TRUE(list.empty());
  SysUtils::GetDirectoryFiles(Full("a.txt"), true, &list);  // a file is not a folder
  EXPECT_TRUE(list.empty());
}

TEST_F(DirectoryListingTest, SizesAndCountsAreTopLevelOnly) {
  // The terms are the lengths of a.txt, b.TXT, noext and .hidden. Both values of the flag give the
  // same total, and neither includes the 1000 bytes in d1.
  EXPECT_EQ(SysUtils::GetSizeOfDir(root_, true), 5 + 7 + 1 + 2);
  EXPECT_EQ(SysUtils::GetSizeOfDir(root_, false), 5 + 7 + 1 + 2);
  // A missing folder reads as empty instead of giving an error value such as the -1 of
  // GetSizeOfFile.
  EXPECT_EQ(SysUtils::GetSizeOfDir(Full("missing"), true), 0);
  EXPECT_EQ(SysUtils::GetSubdirectoriesCount(root_), 2);
  EXPECT_EQ(SysUtils::GetSubdirectoriesCount(Full("d1")), 0);
  EXPECT_EQ(SysUtils::GetSubdirectoriesCount(Full("missing")), 0);
}

TEST(RemoveUTFBoomFromFileTest, RemovesOnlyALeadingMark) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string long_text = testing::RandomBytes(200 * 1024, 7);  // several read blocks
  const struct {
    // One literal below is split after "\xBB" because the following "A" would otherwise be read as
    // another hex digit of the escape.
    std::string before;
    bool ok;
    std::string after;
  } cases[] = {
      {bom, true, ""},
      {bom + "hello", true, "hello"},
      {bom + bom + "x", true, bom + "x"},  // only the first mark
      {bom + long_text, true, long_text},
      {"hello", true, "hello"},
      {"\xEF\xBB"
       "A rest",
       true,
       "\xEF\xBB"
       "A rest"},
      {"abc", true, "abc"},
      {"\xEF\xBB", false, "\xEF\xBB"},  // shorter than 3 bytes: a failure, file untouched
      {"", false, ""},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // The rows share one path, so each write has to replace the result of the row before.
    const std::string path = dir.File("text.txt");
    testing::WriteFile(path, c.before);
    const Status st = SysUtils::RemoveUTFBoomFromFile(path);
    EXPECT_EQ(st.ok(), c.ok) << st.message();
    // Comparing the whole content also shows that the file was shortened. Moving the text down by
    // three bytes without truncating would turn the "hello" row into "hellollo".
    EXPECT_EQ(testing::ReadFile(path), c.after);
  }
  EXPECT_FALSE(SysUtils::RemoveUTFBoomFromFile(dir.File("missing.txt")).ok());
}

// The tree mixes nested files, an empty folder and a read-only file, since a folder can be removed
// only after everything in it is gone.
TEST(DeleteDirectoryTest, DeletesAWholeTree) {
  testing::TempDir dir;
  const fs::path tree = dir.path() / "tree";
  // The tree does not exist yet, so WriteFile is relied on to create the folders above the file.
  testing::WriteFile((tree / "a.txt").string(), "a");
  testing::WriteFile((tree / "sub" / "deeper" / "b.txt").string(), "b");
  fs::create_directories(tree / "empty");
  testing::WriteFile((tree / "sub" / "read-only.txt").string(), "r");
  // Windows refuses to delete a file with the read-only attribute until it is cleared. On POSIX
  // the permissions of the containing folder decide, so there this step is no obstacle.
  fs::permissions(tree / "sub" / "read-only.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(SysUtils::DeleteDirectory(PathToUtf8(tree)));
  EXPECT_FALSE(fs::exists(tree));
  // The parent has to survive: only the named folder and its contents may go.
  EXPECT_TRUE(fs::exists(dir.path()));
}

// A missing path, a plain file and an empty text are each answered with false. In particular the
// empty text must not be taken for the current folder.
TEST(DeleteDirectoryTest, RefusesWhatIsNotAFolder) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("file.txt"), "keep");
  const struct {
    std::string path;
  } cases[] = {{dir.File("missing")}, {dir.File("file.txt")}, {""}};
  for (const auto& c : cases) EXPECT_FALSE(SysUtils::DeleteDirectory(c.path)) << c.path;
  // The return value alone would not show whether the file was deleted before the refusal.
  EXPECT_EQ(testing::ReadFile(dir.File("file.txt")), "keep");
}

TEST(DeleteDirectoryTest, TrailingDelimiterNamesTheSameFolder) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("tree/a.txt"), "a");
  EXPECT_TRUE(SysUtils::DeleteDirectory(WithTrailingDelimiter(dir.File("tree"))));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
}

// A symbolic link at `link` to `target`. The Windows build's std::filesystem cannot make links,
// so there the system makes them (without privileges where developer mode allows it).
bool MakeLink(const fs::path& target, const fs::path& link, bool directory, std::string* error) {
#ifdef _WIN32
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif
  // A Windows link records whether it stands for a folder, so the caller has to pass `directory`
  // to match the target. On POSIX a link has no such kind.
  const DWORD flags =
      (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return true;
  *error = "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError());
  return false;
#else
  std::error_code ec;
  directory ? fs::create_directory_symlink(target, link, ec) : fs::create_symlink(target, link, ec);
  // Written only on failure, so one string can serve several calls in a row and hold the reason of
  // the one that failed.
  if (ec) *error = ec.message();
  return !ec;
#endif
}

// Whether this Windows build runs under Wine, which shows a link to a folder as an entry that
// is neither a link nor a folder.
bool RunningUnderWine() {
#ifdef _WIN32
  // Wine's ntdll exports wine_get_version and the one in Windows does not. The module is already
  // loaded in every process, so asking for its handle takes no reference that would have to be
  // released.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A tree holding links to a folder and to a file outside it, and that outside folder.
class DeleteDirectoryLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile((outside_ / "precious.txt").string(), "keep");
    testing::WriteFile((tree_ / "a.txt").string(), "a");
    std::string error;
    // Both targets are written before the links are made. The first failure ends the condition, so
    // the message names its reason, and a skip in SetUp keeps the test body from running.
    if (!MakeLink(outside_, tree_ / "folder-link", true, &error) ||
        !MakeLink(outside_ / "precious.txt", tree_ / "file-link", false, &error)) {
      GTEST_SKIP() << "symbolic links cannot be created here: " << error;
    }
  }

  // Has to stay declared before the two paths below, whose initialisers use it; members are
  // initialised in the order of their declaration.
  testing::TempDir dir_;
  const fs::path outside_ = dir_.path() / "outside";
  const fs::path tree_ = dir_.path() / "tree";
};

TEST_F(DeleteDirectoryLinksTest, LinksInsideTheTreeAreRemovedNotFollowed) {
  EXPECT_TRUE(SysUtils::DeleteDirectory(PathToUtf8(tree_)));
  EXPECT_FALSE(fs::exists(tree_));
  // This file lies behind both links, so descending into the folder link would have deleted it.
  EXPECT_EQ(testing::ReadFile((outside_ / "precious.txt").string()), "keep");
}

TEST_F(DeleteDirectoryLinksTest, LinkGivenAsTheFolderIsRemovedNotItsTarget) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine does not show a link to a folder as a folder";
  // Spelt with a trailing delimiter, the path would name the target on POSIX.
  const fs::path link = tree_ / "folder-link";
  EXPECT_TRUE(SysUtils::DeleteDirectory(WithTrailingDelimiter(PathToUtf8(link))));
  // fs::exists(link) would follow the link and answer for the target. symlink_status looks at the
  // link itself, so a link that is still there is noticed whatever it points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  // The neighbouring file shows that only the link was removed and not the tree around it.
  EXPECT_TRUE(fs::exists(tree_ / "a.txt"));
  EXPECT_EQ(testing::ReadFile((outside_ / "precious.txt").string()), "keep");
}

// ---- Processes -------------------------------------------------------------------------------

TEST(GetDosOutputTest, AnswersTheOutputOrNothing) {
  port::HeadlessPlatform platform;
  platform.SetCommandOutput("echo a", "a\n");
  // This command has output and a failure status at once. The expected answer is empty, so partial
  // output is dropped and a caller sees no difference from a command that printed nothing.
  platform.SetCommandOutput("cannot start", "partial", Status::IOError("no such folder"));
  EXPECT_EQ(SysUtils::GetDosOutput(platform, "echo a", "/work", true), "a\n");
  EXPECT_EQ(SysUtils::GetDosOutput(platform, "cannot start", "", false), "");
  const std::vector<port::CommandSpec> run = platform.commands_run();
  // Guards the indexing below; the requests are kept in the order of the calls.
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].command, "echo a");
  EXPECT_EQ(run[0].working_folder, "/work");
  EXPECT_TRUE(run[0].show_window);
  EXPECT_FALSE(run[1].show_window);
}

TEST(GetDosOutputTest, RealCommandThroughTheSystemInterpreter) {
  // The path a user meets: the operating system's command interpreter, not a fake.
  class RealCommands : public port::HeadlessPlatform {
   public:
    // Replaces just the command call; the rest of the platform stays headless.
    Status RunCommandOutput(const port::CommandSpec& request, std::string* output) override {
      return os::RunShellCommand(request, output);
    }
  } platform;
#ifdef _WIN32
  // The line ending arrives as the interpreter wrote it and is not converted to "\n".
  EXPECT_EQ(SysUtils::GetDosOutput(platform, "echo a", "", false), "a\r\n");
#else
  EXPECT_EQ(SysUtils::GetDosOutput(platform, "echo a", "", false), "a\n");
#endif
  testing::TempDir dir;
  // A working folder that does not exist makes the command fail, which again shows as an empty
  // text.
  EXPECT_EQ(SysUtils::GetDosOutput(platform, "echo a", PathToUtf8(dir.path() / "missing"), false),
            "");
}

TEST(WaitForExitPumpingTest, PumpsBeforeEveryPollUntilTheProcessEnds) {
  // An empty optional, meaning that the poll has no exit code to report yet.
  constexpr std::optional<uint32_t> kRunning;
  static const struct {
    std::vector<std::optional<uint32_t>> polls;  // the last one repeats
    // The application counts as terminating once more polls than this have been made. With 2 the
    // check is false after polls 1 and 2 and true after poll 3, hence 3 polls; with 0 it is true
    // right after the first.
    int terminating_from_poll;                   // -1: never
    uint32_t code;
    size_t polls_made;
  } cases[] = {
      {{0}, -1, 0, 1},
      {{kRunning, kRunning, 7}, -1, 7, 3},
      {{259, 259, 3}, -1, 3, 3},
      {{kRunning, 259, 1}, -1, 1, 3},         // both ways of saying "still running"
      {{259}, 2, SysUtils::kStillActive, 3},  // the application terminates meanwhile
      {{kRunning}, 0, SysUtils::kStillActive, 1},
      {{5}, 0, 5, 1},  // an exit seen together with termination is still its code
  };
  for (const auto& c : cases) {
    // Created anew for each row, because the task posted by the last poll is still queued when the
    // wait ends and refers to this row's counter.
    port::HeadlessPlatform platform;
    size_t pumped = 0;
    size_t polls = 0;
    // One task waits before the first poll and each poll posts the next, so the poll that finds
    // `polls` equal to k must see k + 1 tasks done. A loop that polled without running the posted
    // events would fall behind that count.
    platform.PostTask([&] { ++pumped; });
    const uint32_t code = SysUtils::WaitForExitPumping(
        platform,
        [&]() -> std::optional<uint32_t> {
          // Every poll comes after the events posted before it have run.
          EXPECT_EQ(pumped, polls + 1);
          platform.PostTask([&] { ++pumped; });
          const size_t i = std::min(polls, c.polls.size() - 1);
          ++polls;
          return c.polls[i];
        },
        [&] { return c.terminating_from_poll >= 0 && polls > size_t(c.terminating_from_poll); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(polls, c.polls_made);
  }
}

TEST(ShellExecAsAdminAndWaitTest, StartsElevatedAndAnswersTheExitCode) {
  port::HeadlessPlatform platform;
  // The queued result says that the process was started and ended with code 3, which the helper
  // has to hand on.
  platform.QueueProcessResult({true, 3});
  EXPECT_EQ(SysUtils::ShellExecAsAdminAndWait(platform, "C:\\data\\setup.exe", "/silent /install"),
            3u);
  ASSERT_EQ(platform.started_processes.size(), 1u);
  const port::ProcessSpec& started = platform.started_processes[0];
  EXPECT_EQ(started.program, "C:\\data\\setup.exe");
  // The argument text is split into a list before it reaches the platform, by the same rules as a
  // command line.
  EXPECT_EQ(started.arguments, (Strings{"/silent", "/install"}));
  EXPECT_TRUE(started.elevated);
  EXPECT_TRUE(started.wait);
  EXPECT_TRUE(started.hidden);
}

// Two kinds of failure are queued and used up in order: an error status, and a result that merely
// says the process did not start. In the second the 9 must be ignored, because a process that did
// not start has no exit code. An answer of 0 is therefore no proof that the program ran.
TEST(ShellExecAsAdminAndWaitTest, DeclinedOrFailedStartAnswersZero) {
  port::HeadlessPlatform platform;
  platform.QueueProcessResult({false, 0}, Status::IOError("the user declined"));
  platform.QueueProcessResult({false, 9});  // reported as not started without a failure
  EXPECT_EQ(SysUtils::ShellExecAsAdminAndWait(platform, "setup.exe", ""), 0u);
  EXPECT_EQ(SysUtils::ShellExecAsAdminAndWait(platform, "setup.exe", ""), 0u);
  // An empty argument text has to become an empty list, not a list with one empty argument.
  EXPECT_TRUE(platform.started_processes[0].arguments.empty());
}

TEST(CheckEdgeIsInstalledTest, LoaderProbe) {
  // On Windows the answer comes from loading the given library and finding an export in it, so the
  // rows fail at different steps. Elsewhere the path makes no difference.
  testing::TempDir dir;
  testing::WriteFile(dir.File("not-a-library.dll"), "this is text, not a library");
#ifdef _WIN32
  // kernel32.dll is a real library, so its row gets past loading and fails at the export. The
  // system folder is looked up because Windows need not be installed on drive C.
  const char* system_root = std::getenv("SystemRoot");
  ASSERT_NE(system_root, nullptr);
  const struct {
    std::string path;
    const char* what;
  } cases[] = {
      {dir.File("missing.dll"), "a missing file"},
      {dir.File("not-a-library.dll"), "a file that is not a library"},
      {PathToUtf8(dir.path()), "a folder"},
      {std::string(system_root) + "\\System32\\kernel32.dll", "a library without the export"},
  };
  for (const auto& c : cases) EXPECT_FALSE(SysUtils::CheckEdgeIsInstalled(c.path)) << c.what;
#else
  // The engine is linked into the executable: nothing is installed separately.
  EXPECT_TRUE(SysUtils::CheckEdgeIsInstalled(dir.File("missing.dll")));
  EXPECT_TRUE(SysUtils::CheckEdgeIsInstalled(dir.File("not-a-library.dll")));
#endif
}

}  // namespace
}  // namespace lumo
