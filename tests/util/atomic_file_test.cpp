/*
 * Drives the atomic writer on real files in a throwaway folder and judges it by two things: the
 * bytes of the target and the number of entries left beside it. One test replaces a file through
 * WriteFileAtomically, one drops an open writer before any commit, and one aims at a folder that
 * does not exist.
 */
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

size_t EntriesIn(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFileWriterTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
  TempDir dir;
  const std::string target = dir.File("tool.sh");
  WriteFile(target, "old content that is longer than the new one");
#ifndef _WIN32  // Windows files have no mode bits beyond read-only
  // This is 0750, unlike the usual mode of a newly created file, so a replacement that lost the
  // old permissions would show.
  const fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  fs::permissions(target, mode);
#endif

  ASSERT_TRUE(WriteFileAtomically(target, "new").ok());

  EXPECT_EQ(ReadFile(target), "new");
#ifndef _WIN32
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
#endif
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left beside the target";
}

TEST(AtomicFileWriterTest, WithoutCommitTheTargetIsUntouchedAndNothingIsLeft) {
  TempDir dir;
  const std::string target = dir.File("data.txt");
  WriteFile(target, "kept");
  {
    // The inner scope destroys the writer before the checks, so its cleanup has already run when
    // the folder is counted.
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target).ok());
    ASSERT_TRUE(writer.Write("lost", 4).ok());
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicFileWriterTest, AMissingFolderFailsNamingTheTarget) {
  TempDir dir;
  const std::string target = dir.File("missing/data.txt");
  const Status st = WriteFileAtomically(target, "x");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.message().find(target), std::string::npos) << st.message();
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace lumo
