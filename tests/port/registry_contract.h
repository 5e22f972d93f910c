// The UserRegistry contract, written once and run against every registry: the in-memory and
// file registries (tests/port/user_registry_test.cpp) and the Windows registry
// (tests/port/win32/platform/registry_test.cpp). Each case is a table of steps, one call each
// and what it must answer, run in order on a fresh registry.
//
// The cases are value-parameterised tests defined in this header: include it from one source
// file per test binary, which instantiates UserRegistryContract with its registries.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::testing {

enum class RegistryOp { kWrite, kRead, kValueExists, kDeleteValue, kKeyExists, kDeleteKey };

inline const char* RegistryOpName(RegistryOp op) {
  switch (op) {
    case RegistryOp::kWrite:
      return "WriteValue";
    case RegistryOp::kRead:
      return "ReadValue";
    case RegistryOp::kValueExists:
      return "ValueExists";
    case RegistryOp::kDeleteValue:
      return "DeleteValue";
    case RegistryOp::kKeyExists:
      return "KeyExists";
    case RegistryOp::kDeleteKey:
      return "DeleteKey";
  }
  return "?";
}

// One call and what it must answer. `data`: the value written (kWrite), the text read (kRead),
// "true" or "false" (kValueExists, kKeyExists); unused otherwise.
struct RegistryStep {
  RegistryOp op;
  std::string key;
  std::string name = {};
  std::string data = {};
  Status::Code code = Status::Code::kOk;
};

inline void RunRegistrySteps(port::UserRegistry& registry, const std::vector<RegistryStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const RegistryStep& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + RegistryOpName(step.op) + "(\"" +
                 step.key + "\", \"" + step.name + "\")");
    Status status;
    std::string answer;
    bool flag = false;
    switch (step.op) {
      case RegistryOp::kWrite:
        status = registry.WriteValue(step.key, step.name, step.data);
        break;
      case RegistryOp::kRead:
        answer = "stale";
        status = registry.ReadValue(step.key, step.name, &answer);
        break;
      case RegistryOp::kValueExists:
        flag = true;
        status = registry.ValueExists(step.key, step.name, &flag);
        answer = flag ? "true" : "false";
        break;
      case RegistryOp::kDeleteValue:
        status = registry.DeleteValue(step.key, step.name);
        break;
      case RegistryOp::kKeyExists:
        flag = true;
        status = registry.KeyExists(step.key, &flag);
        answer = flag ? "true" : "false";
        break;
      case RegistryOp::kDeleteKey:
        status = registry.DeleteKey(step.key);
        break;
    }
    EXPECT_EQ(status.code(), step.code) << status.message();
    if (step.op == RegistryOp::kRead || step.op == RegistryOp::kValueExists ||
        step.op == RegistryOp::kKeyExists) {
      // A failed read leaves nothing behind either.
      EXPECT_EQ(answer, step.data);
    }
  }
}

// One registry for one test: made fresh for each case and cleaned up when destroyed.
class RegistryUnderTest {
 public:
  virtual ~RegistryUnderTest() = default;
  virtual port::UserRegistry& Registry() = 0;
};

// A kind of registry the contract runs against: its name in the test's name, and how to make one.
struct RegistryKind {
  std::string name;
  std::function<std::unique_ptr<RegistryUnderTest>()> make;
};

// Test listings show the kind by its name.
inline void PrintTo(const RegistryKind& kind, std::ostream* out) { *out << kind.name; }

inline std::string RegistryKindName(const ::testing::TestParamInfo<RegistryKind>& info) {
  return info.param.name;
}

class UserRegistryContract : public ::testing::TestWithParam<RegistryKind> {
 protected:
  void SetUp() override { subject_ = GetParam().make(); }
  void Run(const std::vector<RegistryStep>& steps) {
    RunRegistrySteps(subject_->Registry(), steps);
  }

  std::unique_ptr<RegistryUnderTest> subject_;
};

namespace registry_contract {
using namespace std::string_literals;
using Op = RegistryOp;
using Code = Status::Code;
}  // namespace registry_contract

TEST_P(UserRegistryContract, ValuesAreWrittenReadAndDeletedUnderCreatedKeys) {
  using namespace registry_contract;
  Run({
      // The store starts empty: the key is missing, so reads answer "" with kNotFound.
      {Op::kRead, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kValueExists, "Software\\Example", "Count", "false", Code::kNotFound},
      {Op::kKeyExists, "Software", "", "false"},
      {Op::kDeleteValue, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kDeleteKey, "Software", "", "", Code::kNotFound},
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
      // Overwriting replaces; empty data is a value that exists and reads as "".
      {Op::kWrite, "Software\\Example", "Count", "6"},
      {Op::kRead, "Software\\Example", "Count", "6"},
      {Op::kWrite, "Software\\Example", "Empty", ""},
      {Op::kValueExists, "Software\\Example", "Empty", "true"},
      {Op::kRead, "Software\\Example", "Empty", ""},
      // Deleting a value leaves the key and the other values.
      {Op::kDeleteValue, "Software\\Example", "Count"},
      {Op::kDeleteValue, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kRead, "Software\\Example", "Count", ""},
      {Op::kValueExists, "Software\\Example", "Empty", "true"},
      {Op::kKeyExists, "Software\\Example", "", "true"},
      // Text beyond Latin-1 and outside the BMP is kept as written.
      {Op::kWrite, "Software\\Ünïcode 中文", "Größe 😀", "line 1\r\nline 2 \"q\" \\ é 😀"},
      {Op::kRead, "Software\\Ünïcode 中文", "Größe 😀", "line 1\r\nline 2 \"q\" \\ é 😀"},
      // Value names are names, not paths: a backslash is an ordinary character in them.
      {Op::kWrite, "Software", "a\\b", "x"},
      {Op::kRead, "Software", "a\\b", "x"},
      {Op::kKeyExists, "Software\\a", "", "false"},
  });
}

TEST_P(UserRegistryContract, NamesCompareWithoutRegardToCase) {
  using namespace registry_contract;
  Run({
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

TEST_P(UserRegistryContract, ALeadingBackslashChangesNothingAndTheRootHoldsValues) {
  using namespace registry_contract;
  Run({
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
      {Op::kDeleteKey, "\\Software"},
      {Op::kKeyExists, "Software", "", "false"},
  });
}

TEST_P(UserRegistryContract, DeleteKeyRemovesTheWholeBranchAndNothingElse) {
  using namespace registry_contract;
  Run({
      {Op::kWrite, "App\\Window\\Position\\Deep", "Left", "10"},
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
      {Op::kRead, "App\\Window\\Position\\Deep", "Left", "", Code::kNotFound},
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

TEST_P(UserRegistryContract, PathsThatNameNoKeyAreRefusedByWritesAndMissingForTheRest) {
  using namespace registry_contract;
  const std::string bad_paths[] = {
      "a\\\\b",       // an empty component
      "a\\",          // a trailing backslash
      "a\\b\\",       // a trailing backslash after a subkey
      "\\\\a",        // two leading backslashes
      "a\0b"s,        // a NUL, which would cut the name short
      "a\\\xff\xfe",  // bytes that are not UTF-8
  };
  for (const std::string& key : bad_paths) {
    SCOPED_TRACE(::testing::PrintToString(key));
    Run({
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
  // Names and data that cannot be stored as given: writes refuse them, lookups find nothing.
  Run({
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

TEST_P(UserRegistryContract, DotDotIsAnOrdinaryKeyName) {
  using namespace registry_contract;
  Run({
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

TEST_P(UserRegistryContract, StringDataEndsAtItsFirstNul) {
  using namespace registry_contract;
  Run({
      {Op::kWrite, "k", "n", "before\0after"s},
      {Op::kRead, "k", "n", "before"},
      {Op::kWrite, "k", "lead", "\0x"s},
      {Op::kRead, "k", "lead", ""},
      {Op::kValueExists, "k", "lead", "true"},
  });
}

}  // namespace lumo::testing
