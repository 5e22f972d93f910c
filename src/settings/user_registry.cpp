/*
 * Answers every operation of both registries with one NotSupported status, built by Unbuilt. Keys,
 * names and values passed in are ignored, so a write leaves nothing behind for a later read to
 * find. Operations with an output parameter set it to empty or false before they return, so the
 * status and the output agree that nothing was found.
 */
#include "settings/user_registry.h"

#include <utility>

namespace lumo {
namespace {

Status Unbuilt() { return Status::NotSupported("the per-user registry is not built yet"); }

}  // namespace

MemoryUserRegistry::MemoryUserRegistry() = default;
MemoryUserRegistry::~MemoryUserRegistry() = default;
Status MemoryUserRegistry::WriteValue(const std::string&, const std::string&, const std::string&) {
  return Unbuilt();
}
// The string is cleared before the status is returned, so a caller that reuses one variable for
// several reads does not mistake an earlier value for this one. `value` must not be null.
Status MemoryUserRegistry::ReadValue(const std::string&, const std::string&, std::string* value) {
  value->clear();
  return Unbuilt();
}
Status MemoryUserRegistry::ValueExists(const std::string&, const std::string&, bool* exists) {
  *exists = false;
  return Unbuilt();
}
Status MemoryUserRegistry::DeleteValue(const std::string&, const std::string&) { return Unbuilt(); }
Status MemoryUserRegistry::KeyExists(const std::string&, bool* exists) {
  *exists = false;
  return Unbuilt();
}
Status MemoryUserRegistry::DeleteKey(const std::string&) { return Unbuilt(); }

FileUserRegistry::FileUserRegistry(std::string store_path) : store_path_(std::move(store_path)) {}
FileUserRegistry::~FileUserRegistry() = default;
Status FileUserRegistry::WriteValue(const std::string&, const std::string&, const std::string&) {
  return Unbuilt();
}
Status FileUserRegistry::ReadValue(const std::string&, const std::string&, std::string* value) {
  value->clear();
  return Unbuilt();
}
Status FileUserRegistry::ValueExists(const std::string&, const std::string&, bool* exists) {
  *exists = false;
  return Unbuilt();
}
Status FileUserRegistry::DeleteValue(const std::string&, const std::string&) { return Unbuilt(); }
Status FileUserRegistry::KeyExists(const std::string&, bool* exists) {
  *exists = false;
  return Unbuilt();
}
Status FileUserRegistry::DeleteKey(const std::string&) { return Unbuilt(); }

}  // namespace lumo
