// Registry functions: string values under the current user's registry keys, through the
// platform's per-user registry.
//
// Each handler reads `key` first and then `name` (where it takes one), answering "Missing
// registry key." or "Missing value name." when one is absent, null or empty. A key that does not
// exist (or that the path cannot name) answers false, or the empty string for readValue. Any
// other failure of the registry (a damaged store file, an I/O error, a value that is not a
// string) is answered as a failure with the registry's message, instead of leaving the page's
// promise pending.
#include "bridge/bridge_module.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace lumo {
namespace {

constexpr std::string_view kMissingKey = "Missing registry key.";
constexpr std::string_view kMissingName = "Missing value name.";

using Code = Status::Code;

// A true/false reply for a registry operation: ok is true; the codes in `false_codes` (the key
// or value was not there, or the path names no key) are false; anything else is a failure.
BridgeReply BooleanReply(const Status& status, std::initializer_list<Code> false_codes) {
  if (status.ok()) return BridgeReply::True();
  for (const Code code : false_codes) {
    if (status.code() == code) return BridgeReply::Boolean(false);
  }
  return BridgeReply::Failure(status.message());
}

}  // namespace

BridgeReply BridgeModule::CallRegistryWriteValue(const BridgeRequest& request) {
  const std::string key = ReadArgString(request.data, "key");
  if (key.empty()) return BridgeReply::Failure(kMissingKey);
  const std::string name = ReadArgString(request.data, "name");
  if (name.empty()) return BridgeReply::Failure(kMissingName);
  // Numbers and booleans are stored as their text.
  const std::string value = ReadArgString(request.data, "value");
  // kInvalidArgument: the path names no key, so the key cannot be created.
  return BooleanReply(platform().Registry().WriteValue(key, name, value),
                      {Code::kNotFound, Code::kInvalidArgument});
}

BridgeReply BridgeModule::CallRegistryReadValue(const BridgeRequest& request) {
  const std::string key = ReadArgString(request.data, "key");
  if (key.empty()) return BridgeReply::Failure(kMissingKey);
  const std::string name = ReadArgString(request.data, "name");
  if (name.empty()) return BridgeReply::Failure(kMissingName);
  std::string value;
  const Status status = platform().Registry().ReadValue(key, name, &value);
  // A key that cannot be opened reads as the empty string, not as a failure.
  if (status.ok() || status.code() == Code::kNotFound) return BridgeReply::String(value);
  return BridgeReply::Failure(status.message());
}

BridgeReply BridgeModule::CallRegistryValueExist(const BridgeRequest& request) {
  const std::string key = ReadArgString(request.data, "key");
  if (key.empty()) return BridgeReply::Failure(kMissingKey);
  const std::string name = ReadArgString(request.data, "name");
  if (name.empty()) return BridgeReply::Failure(kMissingName);
  bool exists = false;
  const Status status = platform().Registry().ValueExists(key, name, &exists);
  if (status.ok()) return BridgeReply::Boolean(exists);
  return BooleanReply(status, {Code::kNotFound});
}

BridgeReply BridgeModule::CallRegistryDeleteValue(const BridgeRequest& request) {
  const std::string key = ReadArgString(request.data, "key");
  if (key.empty()) return BridgeReply::Failure(kMissingKey);
  const std::string name = ReadArgString(request.data, "name");
  if (name.empty()) return BridgeReply::Failure(kMissingName);
  return BooleanReply(platform().Registry().DeleteValue(key, name), {Code::kNotFound});
}

BridgeReply BridgeModule::CallRegistryKeyExist(const BridgeRequest& request) {
  const std::string key = ReadArgString(request.data, "key");
  if (key.empty()) return BridgeReply::Failure(kMissingKey);
  bool exists = false;
  const Status status = platform().Registry().KeyExists(key, &exists);
  if (status.ok()) return BridgeReply::Boolean(exists);
  return BooleanReply(status, {Code::kNotFound});
}

BridgeReply BridgeModule::CallRegistryDeleteKey(const BridgeRequest& request) {
  const std::string key = ReadArgString(request.data, "key");
  if (key.empty()) return BridgeReply::Failure(kMissingKey);
  // kInvalidArgument: the key is the root ("\"), which cannot be deleted.
  return BooleanReply(platform().Registry().DeleteKey(key),
                      {Code::kNotFound, Code::kInvalidArgument});
}

}  // namespace lumo
