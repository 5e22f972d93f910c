/*
 * Tests the registries that keep keys and values in memory or in one JSON file. Two adapters hand
 * both kinds to a shared parameterized contract suite, and a derived suite adds a depth limit to
 * it. The remaining tests drive the file registry on a store inside a temporary folder, then
 * inspect what reached the disk: the parsed JSON, the exact text, or the list of files and
 * folders. Several tests open more than one registry object on the same path, so the file is the
 * state those objects share. The last tests do so from two threads and from two processes at once.
 */
#include "port/registry/user_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "port/registry_contract.h"
#include "test_support.h"
#include "util/utf8.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumo {
namespace {

using namespace std::string_literals;
using Code = Status::Code;
using nlohmann::json;
using Op = testing::RegistryOp;
using testing::UserRegistryContract;

// ---- The contract, and the limits of the portable registries ---------------------------------

// The in-memory registry, and the file registry on a store of its own.
class MemoryRegistry : public testing::RegistryUnderTest {
 public:
  port::UserRegistry& Registry() override { return registry_; }

 private:
  MemoryUserRegistry registry_;
};

class FileRegistry : public testing::RegistryUnderTest {
 public:
  port::UserRegistry& Registry() override { return registry_; }

 private:
  testing::TempDir dir_;
  // Declared after `dir_` because its initializer asks that folder for the path. The order also
  // destroys the registry before the folder it stores into.
  FileUserRegistry registry_{dir_.File("config/lumo/registry.json")};
};

// Each entry pairs a name with a factory, so a call yields a fresh, empty registry and, for the
// file kind, a fresh folder. Both suites below take their parameters from this table, so an entry
// added here runs in both.
const testing::RegistryKind kPortableRegistries[] = {
    {"Memory", [] { return std::make_unique<MemoryRegistry>(); }},
    {"File", [] { return std::make_unique<FileRegistry>(); }},
};

INSTANTIATE_TEST_SUITE_P(Portable, UserRegistryContract, ::testing::ValuesIn(kPortableRegistries),
                         testing::RegistryKindName);

// The Windows registry counts its depth from the hive's root, so this limit is the portable
// registries' own.
class PortableRegistryTest : public UserRegistryContract {};

TEST_P(PortableRegistryTest, KeysNestUpTo512Levels) {
  // The loop appends 511 more levels to the first "k", which makes exactly 512. One further "\\k"
  // is level 513: writing there is refused, while asking whether that key exists is expected to
  // answer false.
  std::string deepest = "k";
  for (int i = 1; i < 512; ++i) deepest += "\\k";
  Run({
      {Op::kWrite, deepest, "n", "512 levels"},
      {Op::kRead, deepest, "n", "512 levels"},
      {Op::kWrite, deepest + "\\k", "n", "", Code::kInvalidArgument},
      {Op::kKeyExists, deepest + "\\k", "", "false"},
  });
}

// A derived fixture is a suite of its own to GoogleTest, so instantiating the contract suite above
// does not run this one.
INSTANTIATE_TEST_SUITE_P(Portable, PortableRegistryTest, ::testing::ValuesIn(kPortableRegistries),
                         testing::RegistryKindName);

// ---- The file store --------------------------------------------------------------------------

class FileUserRegistryTest : public ::testing::Test {
 protected:
  // The "config/lumo" folders are not made by the fixture. A test that writes through the registry
  // therefore also covers their creation.
  std::string StorePath() const { return dir_.File("config/lumo/registry.json"); }

  // Every file and folder under the test's folder, relative, with forward slashes.
  std::set<std::string> Tree() const {
    // Tests compare the whole set, so a leftover temporary file or an unexpected folder fails them
    // just as a missing file does.
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      entries.insert(std::filesystem::relative(entry.path(), dir_.path()).generic_string());
    }
    return entries;
  }

  testing::TempDir dir_;
};

TEST_F(FileUserRegistryTest, OtherObjectsOnTheStoreSeeTheChangesInTheDocumentedLayout) {
  {
    FileUserRegistry writer(StorePath());
    ASSERT_TRUE(writer.WriteValue("Software\\Example", "Count", "5").ok());
    // The different case must reach the "Software\\Example" key created above, not make a second
    // one. "Window" then becomes its subkey.
    ASSERT_TRUE(writer.WriteValue("software\\EXAMPLE\\Window", "Left", "10").ok());
    ASSERT_TRUE(writer.WriteValue("SOFTWARE\\Other", "Gone", "x").ok());
    // A lone backslash names the root key. The delete below reaches the same key through an empty
    // path.
    ASSERT_TRUE(writer.WriteValue("\\", "Top", "t").ok());
  }
  FileUserRegistry other(StorePath());
  std::string value;
  ASSERT_TRUE(other.ReadValue("SOFTWARE\\example", "count", &value).ok());
  EXPECT_EQ(value, "5");
  ASSERT_TRUE(other.DeleteKey("Software\\Other").ok());
  ASSERT_TRUE(FileUserRegistry(StorePath()).DeleteValue("", "Top").ok());

  // Names keep the case they were created with; deleted keys and values are gone from the file.
  const json stored = json::parse(testing::ReadFile(StorePath()));
  // Comparing parsed JSON leaves spacing and member order open. The expected text has no "values"
  // at the root, so deleting the last value there must drop the emptied member as well.
  EXPECT_EQ(stored, json::parse(R"({"keys": {"Software": {"keys": {"Example": {
                 "values": {"Count": "5"},
                 "keys": {"Window": {"values": {"Left": "10"}}}}}}}})"));
  // Only the store and its lock file: the temporary file was moved over the store.
  EXPECT_EQ(Tree(), (std::set<std::string>{"config", "config/lumo", "config/lumo/registry.json",
                                           "config/lumo/registry.json.lock"}));
}

TEST_F(FileUserRegistryTest, AMissingStoreIsAnEmptyRegistryAndReadingCreatesNothing) {
  FileUserRegistry registry(StorePath());
  // Starts non-empty so that the check below proves a failed read clears the output.
  std::string value = "stale";
  EXPECT_EQ(registry.ReadValue("Software", "n", &value).code(), Code::kNotFound);
  EXPECT_EQ(value, "");
  bool exists = true;
  EXPECT_TRUE(registry.KeyExists("Software", &exists).ok());
  EXPECT_FALSE(exists);
  // The root key exists even when there is no store file, unlike any named key.
  EXPECT_TRUE(registry.KeyExists("\\", &exists).ok());
  EXPECT_TRUE(exists);
  EXPECT_EQ(registry.DeleteKey("Software").code(), Code::kNotFound);
  EXPECT_EQ(registry.DeleteValue("", "n").code(), Code::kNotFound);
  // A refused write creates nothing either.
  EXPECT_EQ(registry.WriteValue("a\\\\b", "n", "v").code(), Code::kInvalidArgument);
  // Not even the folders or the lock file may appear after the reads, the deletes that found
  // nothing and the refused write.
  EXPECT_TRUE(Tree().empty());

  // An empty file holds no data to lose: it is an empty registry too.
  testing::WriteFile(StorePath(), "");
  EXPECT_TRUE(registry.KeyExists("Software", &exists).ok());
  ASSERT_TRUE(registry.WriteValue("Software", "n", "v").ok());
  EXPECT_TRUE(registry.ReadValue("Software", "n", &value).ok());
  EXPECT_EQ(value, "v");
}

#ifndef _WIN32
TEST_F(FileUserRegistryTest, TheStoresFoldersAreCreatedForTheUserOnly) {
  FileUserRegistry registry(StorePath());
  ASSERT_TRUE(registry.WriteValue("k", "n", "v").ok());
  for (const char* folder : {"config", "config/lumo"}) {
    struct stat st {};
    ASSERT_EQ(stat(dir_.File(folder).c_str(), &st), 0) << folder;
    // The mask drops the file type bits and leaves the permissions; 0700 gives access to the owner
    // alone. Both folders on the way are checked, not just the innermost.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}
#endif

TEST_F(FileUserRegistryTest, KeyNamesCannotLeadOutOfTheStore) {
  // The store lies two folders down, so if "..\\..\\x" were followed as a path it would land in
  // the test's own folder, where Tree() would show it.
  const std::string store = dir_.File("a/b/registry.json");
  FileUserRegistry registry(store);
  ASSERT_TRUE(registry.WriteValue("..\\..\\x", "n", "v").ok());
  ASSERT_TRUE(registry.WriteValue("..\\..\\..\\..\\..\\..\\etc", "n", "v").ok());
  // Both keys share the parents "..\\..", so this delete must remove one branch and leave the
  // other, which the last check looks up.
  ASSERT_TRUE(registry.DeleteKey("..\\..\\x").ok());
  EXPECT_EQ(Tree(),
            (std::set<std::string>{"a", "a/b", "a/b/registry.json", "a/b/registry.json.lock"}));
  bool exists = false;
  ASSERT_TRUE(registry.KeyExists("..\\..\\..\\..\\..\\..\\etc", &exists).ok());
  EXPECT_TRUE(exists);
}

TEST_F(FileUserRegistryTest, ADamagedStoreIsNeverOverwritten) {
  static const struct {
    const char* text;
    const char* reason;  // part of the message
  } cases[] = {
      {"{\"keys\": {\"Software\": ", "not valid JSON"},
      {"not json", "not valid JSON"},
      {"[1, 2]", "the root key is not a JSON object"},
      {R"({"keys": {"Software": 5}})", "the key \"Software\" is not a JSON object"},
      {R"({"keys": {"A": {"keys": []}}})", "\"keys\" is not an object"},
      {R"({"values": ["x"]})", "\"values\" is not an object"},
      {R"({"values": {}, "comment": "mine"})", "unknown member \"comment\""},
      {R"({"keys": {"App": {}, "APP": {}}})", "two subkeys are named"},
      {R"({"values": {"n": "1", "N": "2"}})", "two values are named"},
      {R"({"keys": {"a\\b": {}}})", "the key name \"a\\b\" is not valid"},
      {R"({"keys": {"": {}}})", "the key name \"\" is not valid"},
      {R"({"values": {"a\u0000b": "x"}})", "the value name \"a\\0b\" is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::WriteFile(StorePath(), c.text);
    FileUserRegistry registry(StorePath());
    std::string value;
    bool exists = false;
    // The braces run the calls from left to right, the write first. Reads and existence checks
    // must fail too: kIOError keeps a damaged store distinct from a missing key, which gives
    // kNotFound or false.
    const Status results[] = {
        registry.WriteValue("Software", "n", "v"),      registry.ReadValue("Software", "n", &value),
        registry.ValueExists("Software", "n", &exists), registry.DeleteValue("Software", "n"),
        registry.KeyExists("Software", &exists),        registry.DeleteKey("Software"),
    };
    for (const Status& status : results) {
      EXPECT_EQ(status.code(), Code::kIOError) << status.message();
      EXPECT_NE(status.message().find(StorePath()), std::string::npos) << status.message();
      EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
    }
    // Compares the raw text, so even rewriting the same content in another layout would fail.
    EXPECT_EQ(testing::ReadFile(StorePath()), c.text);
  }
}

TEST_F(FileUserRegistryTest, AValueThatIsNotAStringFailsToReadAndIsKept) {
  const std::string text =
      R"({"keys": {"Software": {"values": {"Count": 5, "Box": {"a": [1, true]}, "Text": "t"}}}})";
  testing::WriteFile(StorePath(), text);
  FileUserRegistry registry(StorePath());
  std::string value = "stale";
  // A number and an object stand for the non-string kinds. "box" also checks that the lookup
  // ignores case before the type is judged. The code is kInvalidArgument, not kIOError, because
  // the rest of the store stays usable.
  for (const char* name : {"Count", "box"}) {
    SCOPED_TRACE(name);
    const Status status = registry.ReadValue("Software", name, &value);
    EXPECT_EQ(status.code(), Code::kInvalidArgument);
    EXPECT_NE(status.message().find("is not a string value"), std::string::npos)
        << status.message();
    EXPECT_EQ(value, "");
  }
  bool exists = false;
  // Existence does not depend on the type: "Count" is reported although it cannot be read.
  ASSERT_TRUE(registry.ValueExists("Software", "Count", &exists).ok());
  EXPECT_TRUE(exists);
  ASSERT_TRUE(registry.ReadValue("Software", "Text", &value).ok());
  EXPECT_EQ(value, "t");

  // Writing another value keeps the others as they were found.
  ASSERT_TRUE(registry.WriteValue("Software", "New", "n").ok());
  EXPECT_EQ(json::parse(testing::ReadFile(StorePath())),
            json::parse(R"({"keys": {"Software": {"values":
                {"Count": 5, "Box": {"a": [1, true]}, "Text": "t", "New": "n"}}}})"));
  // Writing the value itself makes it a string.
  ASSERT_TRUE(registry.WriteValue("Software", "count", "6").ok());
  ASSERT_TRUE(registry.ReadValue("Software", "Count", &value).ok());
  EXPECT_EQ(value, "6");
}

// Writes `count` values named "<prefix>-<i>" with data "<i>" under Shared\\Key; false on the
// first failure.
bool WriteMany(const std::string& store, const std::string& prefix, int count) {
  // Each call opens its own object, so concurrent callers have only the file and its lock in
  // common.
  FileUserRegistry registry(store);
  for (int i = 0; i < count; ++i) {
    if (!registry.WriteValue("Shared\\Key", prefix + "-" + std::to_string(i), std::to_string(i))
             .ok()) {
      return false;
    }
  }
  return true;
}

// How many of the values WriteMany wrote are not in the store.
int MissingOf(const std::string& store, const std::string& prefix, int count) {
  FileUserRegistry registry(store);
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    std::string value;
    const Status status =
        registry.ReadValue("Shared\\Key", prefix + "-" + std::to_string(i), &value);
    // A wrong value counts as missing too: "t0-7" must hold "7".
    if (!status.ok() || value != std::to_string(i)) ++missing;
  }
  return missing;
}

// The lock keeps each read-change-write whole, so writers at the same time never lose each
// other's values: between two objects in one process (threads)...
TEST_F(FileUserRegistryTest, TwoThreadsWritingAtOnceLoseNothing) {
  constexpr int kWrites = 100;
  // Each thread sets its own element, and the test reads them after both joins, so the flags need
  // no lock.
  bool written[2] = {false, false};
  std::thread first([&] { written[0] = WriteMany(StorePath(), "t0", kWrites); });
  std::thread second([&] { written[1] = WriteMany(StorePath(), "t1", kWrites); });
  first.join();
  second.join();
  EXPECT_TRUE(written[0] && written[1]);
  EXPECT_EQ(MissingOf(StorePath(), "t0", kWrites), 0);
  EXPECT_EQ(MissingOf(StorePath(), "t1", kWrites), 0);
}

#ifndef _WIN32
// ...and between processes.
TEST_F(FileUserRegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 200;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it runs neither the fixture's destructors nor the test
    // program's exit handlers, which belong to the parent. Its exit code carries the result: 0 if
    // all writes succeeded, otherwise 1.
    if (pid == 0) _exit(WriteMany(StorePath(), "p" + std::to_string(child), kWrites) ? 0 : 1);
    children[child] = pid;
  }
  // Both children must have ended before the values are counted. WIFEXITED comes first because the
  // exit code means something only after a normal exit; a child killed by a signal fails here.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  EXPECT_EQ(MissingOf(StorePath(), "p0", kWrites), 0);
  EXPECT_EQ(MissingOf(StorePath(), "p1", kWrites), 0);
}
#endif

}  // namespace
}  // namespace lumo
