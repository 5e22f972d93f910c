/*
 * Holds the in-memory and the file registry to one contract, then tests what only the file store
 * has: its JSON layout, its folders, damaged files and simultaneous writers. The shared tests are
 * lists of steps that the fixture passes to RunRegistrySteps, which runs them in order on one
 * registry, so each step sees what the earlier ones left. The file tests open their own
 * FileUserRegistry objects on one path, so data passes between objects, threads and processes
 * through the file. They also read the JSON and list the folder directly, to catch changes that
 * the registry's own answers would not show.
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

#include "settings/registry_steps.h"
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

// ---- Semantics shared by both registries -----------------------------------------------------

using Op = testing::RegistryOp;
using Step = testing::RegistryStep;

// Runs each shared test once per registry type, with a new registry every time. The fixture is a
// template, so test bodies have to reach its members through this->.
template <typename Registry>
class UserRegistryTest : public ::testing::Test {
 protected:
  UserRegistryTest() : registry_(Make()) {}

  // The constructors differ: one takes a path, the other nothing. With if constexpr only the
  // branch for the chosen type is instantiated.
  std::unique_ptr<port::UserRegistry> Make() const {
    if constexpr (std::is_same_v<Registry, FileUserRegistry>) {
      return std::make_unique<FileUserRegistry>(StorePath());
    } else {
      return std::make_unique<MemoryUserRegistry>();
    }
  }
  // Two folders deep, and the fixture creates neither, so the first write has to make them.
  std::string StorePath() const { return dir_.File("config/lumo/registry.json"); }

  // Runs the steps in order on one registry.
  void Run(const std::vector<Step>& steps) { testing::RunRegistrySteps(*registry_, steps); }

  // Must stay above registry_: members are built in the order of declaration, and Make() already
  // needs dir_ for the path. Destruction runs the other way, so the registry goes before its
  // folder.
  testing::TempDir dir_;
  std::unique_ptr<port::UserRegistry> registry_;
};

using Registries = ::testing::Types<MemoryUserRegistry, FileUserRegistry>;
TYPED_TEST_SUITE(UserRegistryTest, Registries);

// Fields left out of a step mean kOk and an empty answer. The runner presets the answer of a read
// to "stale" and the flag of an existence check to true, so a call that reports kNotFound without
// resetting its output fails too.
TYPED_TEST(UserRegistryTest, ValuesAreWrittenReadAndDeletedUnderCreatedKeys) {
  this->Run({
      // The store starts empty: the key is missing, so reads answer "" with kNotFound.
      {Op::kRead, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kValueExists, "Software\\Example", "Count", "false", Code::kNotFound},
      {Op::kKeyExists, "Software", "", "false"},
      {Op::kDeleteValue, "Software\\Example", "Count", "", Code::kNotFound},
      // Writing creates every missing key of the path.
      {Op::kWrite, "Software\\Example", "Count", "5"},
      {Op::kRead, "Software\\Example", "Count", "5"},
      {Op::kKeyExists, "Software", "", "true"},
      {Op::kKeyExists, "Software\\Example", "", "true"},
      {Op::kValueExists, "Software\\Example", "Count", "true"},
      // A key without the value: "" with ok, not a failure.
      {Op::kRead, "Software", "Count", ""},
      {Op::kValueExists, "Software", "Count", "false"},
      {Op::kRead, "Software\\Example", "Other", ""},
      // Overwriting replaces; empty data is a value that exists.
      {Op::kWrite, "Software\\Example", "Count", "6"},
      {Op::kRead, "Software\\Example", "Count", "6"},
      {Op::kWrite, "Software\\Example", "Empty", ""},
      {Op::kValueExists, "Software\\Example", "Empty", "true"},
      // Deleting a value leaves the key and the other values.
      {Op::kDeleteValue, "Software\\Example", "Count"},
      {Op::kDeleteValue, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kRead, "Software\\Example", "Count", ""},
      {Op::kValueExists, "Software\\Example", "Empty", "true"},
      {Op::kKeyExists, "Software\\Example", "", "true"},
      // Value names are names, not paths: a backslash is an ordinary character in them.
      {Op::kWrite, "Software", "a\\b", "x"},
      {Op::kRead, "Software", "a\\b", "x"},
      {Op::kKeyExists, "Software\\a", "", "false"},
  });
}

// No single offset covers these pairs. Ä and ä are 0x20 apart, but so are × and ÷, which are no
// letters, and ÿ (U+00FF) minus 0x20 would give ß instead of Ÿ (U+0178). In Ā and Ŷ the capital
// has the even code point, in Ł and Ź the odd one.
TYPED_TEST(UserRegistryTest, NamesCompareWithoutRegardToCase) {
  this->Run({
      {Op::kWrite, "Software\\MyApp", "Theme", "dark"},
      {Op::kRead, "SOFTWARE\\myapp", "THEME", "dark"},
      {Op::kWrite, "software\\MYAPP", "theme", "light"},
      {Op::kRead, "Software\\MyApp", "Theme", "light"},
      {Op::kKeyExists, "sOfTwArE", "", "true"},
      {Op::kValueExists, "SOFTWARE\\MYAPP", "tHeMe", "true"},
      // Letters beyond ASCII fold as well.
      {Op::kWrite, "Software\\Ärger", "Größe", "1"},
      {Op::kRead, "SOFTWARE\\äRGER", "GRÖßE", "1"},
      {Op::kWrite, "Software\\Жук", "Имя", "2"},
      {Op::kRead, "software\\жУК", "иМЯ", "2"},
      {Op::kWrite, "Software\\Ωμέγα", "Ÿ", "3"},
      {Op::kRead, "software\\ωΜΈΓΑ", "ÿ", "3"},
      {Op::kWrite, "Software\\Łódź", "Āŷ", "4"},
      {Op::kRead, "SOFTWARE\\łÓDŹ", "āŶ", "4"},
      // Ÿ is the capital of ÿ, not a partner of Ŷ (U+0176) next to it.
      {Op::kWrite, "Software", "Ŷ", "y circumflex"},
      {Op::kRead, "Software", "Ÿ", ""},
      {Op::kRead, "Software", "ŷ", "y circumflex"},
      // Signs that sit next to letters stay apart: × (U+00D7) is not ÷ (U+00F7).
      {Op::kWrite, "Software", "×", "times"},
      {Op::kWrite, "Software", "÷", "divided"},
      {Op::kRead, "Software", "×", "times"},
      {Op::kRead, "Software", "÷", "divided"},
      // Deleting through another case deletes the same key.
      {Op::kDeleteKey, "SOFTWARE\\MYAPP"},
      {Op::kKeyExists, "Software\\MyApp", "", "false"},
      {Op::kDeleteValue, "SOFTWARE", "×"},
      {Op::kValueExists, "Software", "×", "false"},
  });
}

// Deleting the root answers kInvalidArgument rather than kNotFound, since the root does exist. The
// two reads at the end prove that the refused deletions removed neither its values nor its
// subkeys.
TYPED_TEST(UserRegistryTest, ALeadingBackslashChangesNothingAndTheRootHoldsValues) {
  this->Run({
      {Op::kWrite, "\\Software\\Example", "Count", "5"},
      {Op::kRead, "Software\\Example", "Count", "5"},
      {Op::kWrite, "Software\\Example", "Count", "7"},
      {Op::kRead, "\\Software\\Example", "Count", "7"},
      {Op::kKeyExists, "\\Software", "", "true"},
      // "\" alone is the root: it exists, may hold values, and cannot be deleted.
      {Op::kKeyExists, "\\", "", "true"},
      {Op::kKeyExists, "", "", "true"},
      {Op::kWrite, "\\", "AtRoot", "r"},
      {Op::kRead, "", "AtRoot", "r"},
      {Op::kDeleteKey, "\\", "", "", Code::kInvalidArgument},
      {Op::kDeleteKey, "", "", "", Code::kInvalidArgument},
      {Op::kRead, "\\", "AtRoot", "r"},
      {Op::kRead, "Software\\Example", "Count", "7"},
  });
}

// A branch is the key itself plus whatever continues its path after a backslash. Matching the bare
// prefix "App" would also take "App Data", "App!" and "Apps\Window". Space (0x20) and "!" (0x21)
// sort before the backslash (0x5C), so in a sorted list of paths the subkeys do not directly
// follow "App".
TYPED_TEST(UserRegistryTest, DeleteKeyRemovesTheWholeBranchAndNothingElse) {
  this->Run({
      {Op::kWrite, "App\\Window\\Position", "Left", "10"},
      {Op::kWrite, "App\\Window", "State", "normal"},
      {Op::kWrite, "App\\Recent", "1", "a.txt"},
      // Paths that sort between "App" and "App\..." or share its first letters are no subkeys.
      {Op::kWrite, "App Data", "x", "1"},
      {Op::kWrite, "App!", "x", "2"},
      {Op::kWrite, "Apps\\Window", "x", "3"},
      {Op::kWrite, "Ap", "x", "4"},
      {Op::kDeleteKey, "App\\Window"},
      {Op::kKeyExists, "App\\Window", "", "false"},
      {Op::kKeyExists, "App\\Window\\Position", "", "false"},
      {Op::kRead, "App\\Window\\Position", "Left", "", Code::kNotFound},
      {Op::kKeyExists, "App\\Recent", "", "true"},
      {Op::kDeleteKey, "App"},
      {Op::kDeleteKey, "App", "", "", Code::kNotFound},
      {Op::kDeleteKey, "App\\Recent", "", "", Code::kNotFound},
      {Op::kKeyExists, "App", "", "false"},
      {Op::kKeyExists, "App\\Recent", "", "false"},
      {Op::kRead, "App Data", "x", "1"},
      {Op::kRead, "App!", "x", "2"},
      {Op::kRead, "Apps\\Window", "x", "3"},
      {Op::kRead, "Ap", "x", "4"},
      // A key made again after its deletion starts empty.
      {Op::kWrite, "App\\Window", "Other", "o"},
      {Op::kRead, "App\\Window", "State", ""},
      {Op::kKeyExists, "App\\Window\\Position", "", "false"},
  });
}

TYPED_TEST(UserRegistryTest, PathsThatNameNoKeyAreRefusedByWritesAndMissingForTheRest) {
  // Strings rather than char pointers, because "a\0b" would otherwise end at its NUL and become
  // the valid key "a". Several paths start with a valid "a", so a write that created keys before
  // checking the whole path would leave "a" behind.
  const std::string bad_paths[] = {
      "a\\\\b",       // an empty component
      "a\\",          // a trailing backslash
      "a\\b\\",       // a trailing backslash after a subkey
      "\\\\a",        // two leading backslashes
      "a\0b"s,        // a NUL
      "a\\\xff\xfe",  // bytes that are not UTF-8
  };
  // One registry serves all the paths, so a key left behind by one of them would also show in the
  // rounds after it.
  for (const std::string& key : bad_paths) {
    SCOPED_TRACE(ToValidUtf8(key));
    this->Run({
        {Op::kWrite, key, "n", "v", Code::kInvalidArgument},
        {Op::kRead, key, "n", "", Code::kNotFound},
        {Op::kValueExists, key, "n", "false", Code::kNotFound},
        {Op::kDeleteValue, key, "n", "", Code::kNotFound},
        {Op::kKeyExists, key, "", "false"},
        {Op::kDeleteKey, key, "", "", Code::kNotFound},
        // The refused write created nothing, not even the first component.
        {Op::kKeyExists, "a", "", "false"},
    });
  }
  // Names that cannot exist: writing refuses them, looking for them finds nothing.
  this->Run({
      {Op::kWrite, "k", "a\0b"s, "v", Code::kInvalidArgument},
      {Op::kWrite, "k", "\xc3(", "v", Code::kInvalidArgument},
      {Op::kWrite, "k", "ok", "\xc3(", Code::kInvalidArgument},
      {Op::kKeyExists, "k", "", "false"},
      {Op::kWrite, "k", "a", "v"},
      {Op::kRead, "k", "a\0b"s, ""},
      {Op::kValueExists, "k", "a\0b"s, "false"},
      {Op::kDeleteValue, "k", "a\0b"s, "", Code::kNotFound},
      {Op::kRead, "k", "a", "v"},
  });
}

// Components are not resolved as in a file system: "..\..\x" is the key x inside ".." inside "..",
// three levels deep. Resolving the dots would have made "x" a key at the root, which the test
// finds missing.
TYPED_TEST(UserRegistryTest, DotDotIsAnOrdinaryKeyName) {
  this->Run({
      {Op::kWrite, "..\\..\\x", "n", "v"},
      {Op::kKeyExists, "..", "", "true"},
      {Op::kKeyExists, "..\\..", "", "true"},
      {Op::kRead, "..\\..\\x", "n", "v"},
      {Op::kKeyExists, "x", "", "false"},
      {Op::kWrite, ".", "n", "dot"},
      {Op::kRead, ".", "n", "dot"},
      {Op::kRead, "..", "n", ""},
  });
}

// A name with a NUL is refused, but data with one is accepted and cut: of the 12 bytes of
// "before\0after" the first 6 come back. Data that starts with a NUL becomes an empty value, which
// still exists.
TYPED_TEST(UserRegistryTest, StringDataEndsAtItsFirstNul) {
  this->Run({
      {Op::kWrite, "k", "n", "before\0after"s},
      {Op::kRead, "k", "n", "before"},
      {Op::kWrite, "k", "lead", "\0x"s},
      {Op::kRead, "k", "lead", ""},
      {Op::kValueExists, "k", "lead", "true"},
      {Op::kWrite, "k", "text", "line 1\nline 2 \"quoted\" \\ é 😀"},
      {Op::kRead, "k", "text", "line 1\nline 2 \"quoted\" \\ é 😀"},
  });
}

TYPED_TEST(UserRegistryTest, KeysNestUpToTheRegistrysDepth) {
  // Starts with one level and the loop adds 511, which makes 512, the deepest path accepted. Level
  // 513 is refused on writing, while asking whether it exists is no error and answers "false".
  std::string deepest = "k";
  for (int i = 1; i < 512; ++i) deepest += "\\k";
  this->Run({
      {Op::kWrite, deepest, "n", "512 levels"},
      {Op::kRead, deepest, "n", "512 levels"},
      {Op::kWrite, deepest + "\\k", "n", "", Code::kInvalidArgument},
      {Op::kKeyExists, deepest + "\\k", "", "false"},
  });
}

// ---- The file store --------------------------------------------------------------------------

class FileUserRegistryTest : public ::testing::Test {
 protected:
  // Gives only the path. Each test opens its own registries on it, so several objects can share
  // one store and a test can prepare the file first.
  std::string StorePath() const { return dir_.File("config/lumo/registry.json"); }

  // Every file and folder under the test's folder, relative, with forward slashes.
  std::set<std::string> Tree() const {
    // A set makes the comparison independent of the order in which the folders are listed. The
    // test's folder itself is not an entry, so an empty set means that nothing was created.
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
    // The block destroys the writer before the next object opens the store, so what the next one
    // reads must have reached the file.
    FileUserRegistry writer(StorePath());
    ASSERT_TRUE(writer.WriteValue("Software\\Example", "Count", "5").ok());
    // Finds Software and Example under another spelling and adds only Window. The layout below
    // therefore keeps the first spelling and has no second branch.
    ASSERT_TRUE(writer.WriteValue("software\\EXAMPLE\\Window", "Left", "10").ok());
    ASSERT_TRUE(writer.WriteValue("SOFTWARE\\Other", "Gone", "x").ok());
    ASSERT_TRUE(writer.WriteValue("\\", "Top", "t").ok());
  }
  FileUserRegistry other(StorePath());
  std::string value;
  ASSERT_TRUE(other.ReadValue("SOFTWARE\\example", "count", &value).ok());
  EXPECT_EQ(value, "5");
  ASSERT_TRUE(other.DeleteKey("Software\\Other").ok());
  // Top was the root's only value, so the root's "values" member must disappear with it.
  ASSERT_TRUE(FileUserRegistry(StorePath()).DeleteValue("", "Top").ok());

  // Names keep the case they were created with; deleted keys and values are gone from the file.
  const json stored = json::parse(testing::ReadFile(StorePath()));
  // Parsed values are compared, so spacing and the order of members do not matter, but an extra,
  // empty or leftover member fails the test.
  EXPECT_EQ(stored, json::parse(R"({"keys": {"Software": {"keys": {"Example": {
                 "values": {"Count": "5"},
                 "keys": {"Window": {"values": {"Left": "10"}}}}}}}})"));
  // Only the store and its lock file: the temporary file was moved over the store.
  EXPECT_EQ(Tree(), (std::set<std::string>{"config", "config/lumo", "config/lumo/registry.json",
                                           "config/lumo/registry.json.lock"}));
}

TEST_F(FileUserRegistryTest, AMissingStoreIsAnEmptyRegistryAndReadingCreatesNothing) {
  FileUserRegistry registry(StorePath());
  std::string value = "stale";
  EXPECT_EQ(registry.ReadValue("Software", "n", &value).code(), Code::kNotFound);
  EXPECT_EQ(value, "");
  bool exists = true;
  EXPECT_TRUE(registry.KeyExists("Software", &exists).ok());
  EXPECT_FALSE(exists);
  // The root exists even while there is no file to hold it.
  EXPECT_TRUE(registry.KeyExists("\\", &exists).ok());
  EXPECT_TRUE(exists);
  // Deletions that find nothing must not write, or Tree() would list a store, its folders or a
  // lock file below.
  EXPECT_EQ(registry.DeleteKey("Software").code(), Code::kNotFound);
  EXPECT_EQ(registry.DeleteValue("", "n").code(), Code::kNotFound);
  // A refused write creates nothing either.
  EXPECT_EQ(registry.WriteValue("a\\\\b", "n", "v").code(), Code::kInvalidArgument);
  EXPECT_TRUE(Tree().empty());

  // An empty file holds no data to lose: it is an empty registry too.
  testing::WriteFile(StorePath(), "");
  // Empty text is not valid JSON, so it needs its own case: treated like other unparsable text it
  // would answer kIOError, and the write below would be refused.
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
    // The mask drops the file type bits that st_mode also carries. 0700 leaves group and others
    // nothing; a folder made with the common default of 0755 would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}
#endif

TEST_F(FileUserRegistryTest, KeyNamesCannotLeadOutOfTheStore) {
  // Taken as a file path from a/b, "..\..\x" would land at x in the test's folder, where Tree()
  // would list it.
  const std::string store = dir_.File("a/b/registry.json");
  FileUserRegistry registry(store);
  ASSERT_TRUE(registry.WriteValue("..\\..\\x", "n", "v").ok());
  ASSERT_TRUE(registry.WriteValue("..\\..\\..\\..\\..\\..\\etc", "n", "v").ok());
  ASSERT_TRUE(registry.DeleteKey("..\\..\\x").ok());
  EXPECT_EQ(Tree(),
            (std::set<std::string>{"a", "a/b", "a/b/registry.json", "a/b/registry.json.lock"}));
  bool exists = false;
  // This path shares its first two ".." keys with the deleted "..\..\x", so the deletion must have
  // taken x alone and left its parents.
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
    // Damage anywhere in the file fails all six calls, even where the key asked for is not the
    // damaged one. The code is kIOError, so a caller cannot mistake a damaged store for a missing
    // key. Braces evaluate from left to right, so the calls run in the order written.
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
    // Compared after the write and both deletions were tried, so none of them may have replaced or
    // reformatted the text.
    EXPECT_EQ(testing::ReadFile(StorePath()), c.text);
  }
}

TEST_F(FileUserRegistryTest, AValueThatIsNotAStringFailsToReadAndIsKept) {
  const std::string text =
      R"({"keys": {"Software": {"values": {"Count": 5, "Box": {"a": [1, true]}, "Text": "t"}}}})";
  testing::WriteFile(StorePath(), text);
  FileUserRegistry registry(StorePath());
  std::string value = "stale";
  // "box" is stored as "Box", so the refusal has to work through the lookup that ignores case as
  // well.
  for (const char* name : {"Count", "box"}) {
    SCOPED_TRACE(name);
    const Status status = registry.ReadValue("Software", name, &value);
    // kInvalidArgument, not kIOError: the file is well formed and only this value cannot be given
    // as text, so the rest of the store stays usable.
    EXPECT_EQ(status.code(), Code::kInvalidArgument);
    EXPECT_NE(status.message().find("is not a string value"), std::string::npos)
        << status.message();
    EXPECT_EQ(value, "");
  }
  bool exists = false;
  // Existence does not depend on the type, so the number 5 counts as a value.
  ASSERT_TRUE(registry.ValueExists("Software", "Count", &exists).ok());
  EXPECT_TRUE(exists);
  ASSERT_TRUE(registry.ReadValue("Software", "Text", &value).ok());
  EXPECT_EQ(value, "t");

  // Writing another value keeps the others as they were found.
  ASSERT_TRUE(registry.WriteValue("Software", "New", "n").ok());
  // A write saves the whole store again, so the number and the nested object must be carried over
  // as JSON, neither dropped nor turned into strings.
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
  // Each call opens its own object, so writers that run together share nothing but the store on
  // disk.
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
    // The status alone would not reveal a lost value: where the key exists without the value,
    // ReadValue answers ok with "". The data is never empty here, so comparing it finds the loss.
    if (!status.ok() || value != std::to_string(i)) ++missing;
  }
  return missing;
}

// The lock keeps each read-change-write whole, so writers at the same time never lose each
// other's values: between two objects in one process (threads)...
TEST_F(FileUserRegistryTest, TwoThreadsWritingAtOnceLoseNothing) {
  constexpr int kWrites = 100;
  // Each thread sets its own element and both are read only after the joins, so the array needs no
  // lock.
  bool written[2] = {false, false};
  // Both write to the same key under different prefixes, so all 200 values must be there at the
  // end. Without a lock both could read a store of 10 values, add one each and save 11, and the
  // later save would drop the other's value.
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
    // The child is a copy of the whole test process. _exit ends it without running destructors or
    // exit handlers, which belong to the parent, and passes the result on as exit status 0 or 1.
    if (pid == 0) _exit(WriteMany(StorePath(), "p" + std::to_string(child), kWrites) ? 0 : 1);
    children[child] = pid;
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; a child
    // killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  EXPECT_EQ(MissingOf(StorePath(), "p0", kWrites), 0);
  EXPECT_EQ(MissingOf(StorePath(), "p1", kWrites), 0);
}
#endif

}  // namespace
}  // namespace lumo
