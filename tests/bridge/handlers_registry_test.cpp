// The registry functions over the headless platform's in-memory registry, and over a registry
// file in a temporary folder for the store's own failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/module_fixture.h"
#include "port/registry/user_registry.h"
#include "test_support.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;

// Function ids handed to Call. The first four need a key and a value name, the last two only a
// key, and kWithName and kKeyOnly below repeat that split.
constexpr int32_t kWriteValue = 13001;
constexpr int32_t kReadValue = 13002;
constexpr int32_t kValueExist = 13003;
constexpr int32_t kDeleteValue = 13004;
constexpr int32_t kKeyExist = 13005;
constexpr int32_t kDeleteKey = 13006;

// Sends requests through Call and can look into the platform's registry directly, so a write is
// checked without relying on the read function.
class RegistryHandlersTest : public ModuleFixture {
 protected:
  // The value as the registry holds it.
  std::string Stored(const std::string& key, const std::string& name) {
    std::string value;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and does not
    // compile in a function returning std::string. A failed read is recorded and the test goes on.
    const Status status = platform_.Registry().ReadValue(key, name, &value);
    EXPECT_TRUE(status.ok()) << status.message();
    return value;
  }
};

TEST_F(RegistryHandlersTest, MissingKeyIsReportedBeforeMissingName) {
  static const int32_t kWithName[] = {kWriteValue, kReadValue, kValueExist, kDeleteValue};
  static const int32_t kKeyOnly[] = {kKeyExist, kDeleteKey};
  // An absent, a null and an empty key must all give the same answer.
  const json absent_null_empty_key[] = {json::object(), json{{"key", nullptr}}, json{{"key", ""}}};
  for (const int32_t id : kWithName) {
    for (const json& data : absent_null_empty_key) {
      // With the name missing too, the key is what is reported.
      EXPECT_EQ(Call(id, data), Failure("Missing registry key.")) << id << " " << data;
      // Works on a copy, so the shared case keeps its missing name for the next id.
      json with_name = data;
      with_name["name"] = "Count";
      EXPECT_EQ(Call(id, with_name), Failure("Missing registry key.")) << id << " " << with_name;
    }
    for (const json& name : {json(nullptr), json("")}) {
      EXPECT_EQ(Call(id, {{"key", "Software"}, {"name", name}}), Failure("Missing value name."))
          << id << " " << name;
    }
    EXPECT_EQ(Call(id, {{"key", "Software"}}), Failure("Missing value name.")) << id;
    // An argument that cannot be read as text is a failure, never a success.
    EXPECT_FALSE(Call(id, {{"key", json::object()}, {"name", "n"}})->success) << id;
    // The key is readable here, so the failure can only come from the name.
    EXPECT_FALSE(Call(id, {{"key", "k"}, {"name", json::array()}})->success) << id;
  }
  for (const int32_t id : kKeyOnly) {
    for (const json& data : absent_null_empty_key) {
      EXPECT_EQ(Call(id, data), Failure("Missing registry key.")) << id << " " << data;
    }
  }
  // Nothing was written by any of these.
  bool exists = true;
  // exists starts as true, so a KeyExists that left it untouched would fail the check below.
  // "Software" is the key that the requests with a missing name carried.
  ASSERT_TRUE(platform_.Registry().KeyExists("Software", &exists).ok());
  EXPECT_FALSE(exists);
}

TEST_F(RegistryHandlersTest, ValuesAreStoredAsTheirText) {
  static const struct {
    json value;  // null: the argument is absent
    const char* text;
  } cases[] = {
      {5, "5"},   {"5", "5"},     {1.5, "1.5"},
      {-3, "-3"}, {true, "true"}, {false, "false"},
      {"", ""},   {nullptr, ""},  {"héllo \"wörld\"\n", "héllo \"wörld\"\n"},
  };
  // The cases share one value, so each write replaces the last one: the empty text has to
  // overwrite "false".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    json data = {{"key", "Software\\Example"}, {"name", "Count"}};
    // A null case leaves the member out altogether, which is stored as the empty text and still
    // answers true.
    if (!c.value.is_null()) data["value"] = c.value;
    EXPECT_EQ(Call(kWriteValue, data), Success(true));
    EXPECT_EQ(Stored("Software\\Example", "Count"), c.text);
    // The original JSON type is not kept: 5 is written as a number and comes back as the string
    // "5".
    EXPECT_EQ(Call(kReadValue, {{"key", "Software\\Example"}, {"name", "Count"}}), Success(c.text));
  }
  // The registry's names ignore case, and a leading backslash changes nothing.
  EXPECT_EQ(Call(kWriteValue, {{"key", "Software\\Example"}, {"name", "Count"}, {"value", 5}}),
            Success(true));
  // This spelling has to reach the 5 stored under Software\Example as Count.
  EXPECT_EQ(Call(kReadValue, {{"key", "\\SOFTWARE\\example"}, {"name", "COUNT"}}), Success("5"));
  // A key or a name given as a number is read as its text too.
  EXPECT_EQ(Call(kWriteValue, {{"key", 42}, {"name", 7}, {"value", "x"}}), Success(true));
  EXPECT_EQ(Stored("42", "7"), "x");
}

TEST_F(RegistryHandlersTest, AMissingKeyOrValueAnswersFalseOrTheEmptyString) {
  const json missing_key = {{"key", "Software\\Missing"}, {"name", "Count"}};
  // Reading something missing succeeds with the empty string, the same answer as for a stored
  // empty text. Only the value-exists function tells the two apart.
  EXPECT_EQ(Call(kReadValue, missing_key), Success(""));
  EXPECT_EQ(Call(kValueExist, missing_key), Success(false));
  EXPECT_EQ(Call(kDeleteValue, missing_key), Success(false));
  EXPECT_EQ(Call(kKeyExist, {{"key", "Software\\Missing"}}), Success(false));
  EXPECT_EQ(Call(kDeleteKey, {{"key", "Software\\Missing"}}), Success(false));

  // Creates the key with a different value in it, so the checks below meet an existing key that
  // lacks Count.
  ASSERT_EQ(Call(kWriteValue, {{"key", "Software\\Example"}, {"name", "Other"}}), Success(true));
  const json missing_value = {{"key", "Software\\Example"}, {"name", "Count"}};
  EXPECT_EQ(Call(kReadValue, missing_value), Success(""));
  EXPECT_EQ(Call(kValueExist, missing_value), Success(false));
  EXPECT_EQ(Call(kDeleteValue, missing_value), Success(false));
}

TEST_F(RegistryHandlersTest, ValueExistAndDeleteValue) {
  const json count = {{"key", "Software\\Example"}, {"name", "Count"}};
  ASSERT_EQ(Call(kWriteValue, {{"key", "Software\\Example"}, {"name", "Count"}, {"value", 5}}),
            Success(true));
  // A second value in the same key, there to show that deleting Count removes nothing else.
  ASSERT_EQ(Call(kWriteValue, {{"key", "Software\\Example"}, {"name", "Keep"}, {"value", 1}}),
            Success(true));
  EXPECT_EQ(Call(kValueExist, count), Success(true));
  EXPECT_EQ(Call(kDeleteValue, count), Success(true));
  EXPECT_EQ(Call(kValueExist, count), Success(false));
  // Deleting reports whether there was something to remove, so the second attempt answers false
  // rather than failing.
  EXPECT_EQ(Call(kDeleteValue, count), Success(false));
  EXPECT_EQ(Call(kReadValue, count), Success(""));
  // The key and its other values stay.
  EXPECT_EQ(Call(kKeyExist, {{"key", "Software\\Example"}}), Success(true));
  EXPECT_EQ(Call(kReadValue, {{"key", "Software\\Example"}, {"name", "Keep"}}), Success("1"));
}

TEST_F(RegistryHandlersTest, DeleteKeyRemovesTheWholeBranch) {
  // Each key stores its own path as the value, so a later read shows which key answered.
  // "Software" is never written itself and exists only as the parent of the others.
  for (const char* key : {"Software\\Example", "Software\\Example\\Sub",
                          "Software\\Example\\Sub\\Deep", "Software\\Other"}) {
    ASSERT_EQ(Call(kWriteValue, {{"key", key}, {"name", "n"}, {"value", key}}), Success(true));
  }
  // Spelled in another case than when it was written, so the deletion has to ignore case as well.
  EXPECT_EQ(Call(kDeleteKey, {{"key", "software\\EXAMPLE"}}), Success(true));
  for (const char* key :
       {"Software\\Example", "Software\\Example\\Sub", "Software\\Example\\Sub\\Deep"}) {
    EXPECT_EQ(Call(kKeyExist, {{"key", key}}), Success(false)) << key;
    EXPECT_EQ(Call(kReadValue, {{"key", key}, {"name", "n"}}), Success("")) << key;
  }
  // The parent and the sibling branch must survive the deletion.
  EXPECT_EQ(Call(kKeyExist, {{"key", "Software"}}), Success(true));
  EXPECT_EQ(Call(kReadValue, {{"key", "Software\\Other"}, {"name", "n"}}),
            Success("Software\\Other"));
  EXPECT_EQ(Call(kDeleteKey, {{"key", "Software\\Example"}}), Success(false));
}

TEST_F(RegistryHandlersTest, KeysThatCannotBeOpenedOrCreatedAnswerFalse) {
  // A single backslash names the root. It counts as a key, unlike the empty string, which is
  // answered with "Missing registry key."
  ASSERT_EQ(Call(kWriteValue, {{"key", "\\"}, {"name", "AtRoot"}, {"value", "r"}}), Success(true));
  for (const char* key : {"a\\\\b", "a\\", "\\\\a"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Call(kWriteValue, {{"key", key}, {"name", "n"}, {"value", "v"}}), Success(false));
    EXPECT_EQ(Call(kReadValue, {{"key", key}, {"name", "n"}}), Success(""));
    EXPECT_EQ(Call(kValueExist, {{"key", key}, {"name", "n"}}), Success(false));
    EXPECT_EQ(Call(kDeleteValue, {{"key", key}, {"name", "n"}}), Success(false));
    EXPECT_EQ(Call(kKeyExist, {{"key", key}}), Success(false));
    EXPECT_EQ(Call(kDeleteKey, {{"key", key}}), Success(false));
  }
  // The root exists but cannot be deleted.
  EXPECT_EQ(Call(kKeyExist, {{"key", "\\"}}), Success(true));
  EXPECT_EQ(Call(kDeleteKey, {{"key", "\\"}}), Success(false));
  // The refused deletion must also leave the root's values in place.
  EXPECT_EQ(Call(kReadValue, {{"key", "\\"}, {"name", "AtRoot"}}), Success("r"));
}

// ---- Failures of the store file --------------------------------------------------------------

// The headless platform with the registry kept in a file.
class FileRegistryPlatform : public port::HeadlessPlatform {
 public:
  explicit FileRegistryPlatform(const std::string& store_path) : registry_(store_path) {}
  // The module asks its platform for the registry, so this override is enough to send its registry
  // functions to the file.
  port::UserRegistry& Registry() override { return registry_; }

 private:
  FileUserRegistry registry_;
};

class FileRegistryHandlersTest : public ModuleFixture {
 protected:
  FileRegistryHandlersTest() {
    // The fixture's module, moved onto the platform with the file registry.
    module_ = std::make_unique<BridgeModule>(file_platform_);
    module_->SetBrowserForm(&browser_);
    module_->SetMainForm(&main_form_);
    module_->SetProjectINI(&settings_);
    module_->SetExeZip(&archive_);
  }
  // module_ belongs to the base class and would otherwise outlive file_platform_, since derived
  // members are destroyed first.
  ~FileRegistryHandlersTest() override { module_.reset(); }  // before its platform dies

  std::string StorePath() const { return dir_.File("lumo/registry.json"); }

  // Must stay declared before file_platform_, whose initializer calls StorePath() and so reads
  // dir_.
  testing::TempDir dir_;
  FileRegistryPlatform file_platform_{StorePath()};
};

TEST_F(FileRegistryHandlersTest, ValuesReachTheStoreFile) {
  EXPECT_EQ(Call(kWriteValue, {{"key", "Software\\Example"}, {"name", "Count"}, {"value", 5}}),
            Success(true));
  // Comparing parsed JSON ignores spacing and member order. Subkeys nest under "keys", a key's
  // values sit under "values", and the number 5 is stored as the string "5".
  EXPECT_EQ(
      json::parse(testing::ReadFile(StorePath())),
      json::parse(R"({"keys": {"Software": {"keys": {"Example": {"values": {"Count": "5"}}}}}})"));
  EXPECT_EQ(Call(kReadValue, {{"key", "Software\\Example"}, {"name", "Count"}}), Success("5"));
}

TEST_F(FileRegistryHandlersTest, ADamagedStoreIsAFailureThatNamesTheFile) {
  // JSON cut off in the middle, so it cannot be parsed.
  const std::string damaged = R"({"keys": {"Software": )";
  testing::WriteFile(StorePath(), damaged);
  // One set of arguments serves all six functions; those that take only a key are given the name
  // and value too.
  const json key_and_name = {{"key", "Software"}, {"name", "n"}, {"value", "v"}};
  for (const int32_t id :
       {kWriteValue, kReadValue, kValueExist, kDeleteValue, kKeyExist, kDeleteKey}) {
    const std::optional<testing::ModuleReply> reply = Call(id, key_and_name);
    ASSERT_TRUE(reply.has_value()) << id;
    EXPECT_FALSE(reply->success) << id;
    ASSERT_TRUE(reply->result.is_string()) << id;
    EXPECT_NE(reply->result.get<std::string>().find(StorePath()), std::string::npos)
        << id << " " << reply->result;
  }
  // Even the write and delete calls must leave the damaged file as it was, not replace it with a
  // fresh store.
  EXPECT_EQ(testing::ReadFile(StorePath()), damaged);
}

TEST_F(FileRegistryHandlersTest, AValueThatIsNotAStringFailsToRead) {
  // The number is put into the file directly, because the write function would have stored it as
  // the text "5".
  testing::WriteFile(StorePath(), R"({"keys": {"Software": {"values": {"Count": 5}}}})");
  const json count = {{"key", "Software"}, {"name", "Count"}};
  const std::optional<testing::ModuleReply> reply = Call(kReadValue, count);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(reply->result, "The registry value \"Count\" is not a string value");
  // Existence and deletion do not depend on the value's type, so a page can still remove a value
  // it cannot read. After that, reading gives the usual empty string.
  EXPECT_EQ(Call(kValueExist, count), Success(true));
  EXPECT_EQ(Call(kDeleteValue, count), Success(true));
  EXPECT_EQ(Call(kReadValue, count), Success(""));
}

}  // namespace
}  // namespace lumo
