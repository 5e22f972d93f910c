// Steps of the UserRegistry contract, for the tests of every registry (the in-memory and file
// registries here, the Windows registry in tests/win32_platform): one call each and what it must
// answer, run in order on one registry.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace lumo::testing
