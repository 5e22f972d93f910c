// The per-user registry where the platform has none of its own (Linux), and the in-memory one of
// the headless port. Both keep the registry's semantics: keys as backslash-separated paths below
// the user's root, names compared without regard to case (keeping the case they were created
// with), string values only, deleting a key removes its branch.
//
// MemoryUserRegistry holds the tree in memory. FileUserRegistry keeps it in one file: every
// operation takes an exclusive lock on the store, reads the file, changes the tree and writes it
// back by atomic replacement, so a crash leaves the old or the new store and two processes never
// lose each other's writes. UI thread only (one object is not shared between threads).
#pragma once

#include <string>

#include "port/port.h"

namespace lumo {

class MemoryUserRegistry : public port::UserRegistry {
 public:
  MemoryUserRegistry();
  ~MemoryUserRegistry() override;

  Status WriteValue(const std::string& key, const std::string& name,
                    const std::string& value) override;
  Status ReadValue(const std::string& key, const std::string& name, std::string* value) override;
  Status ValueExists(const std::string& key, const std::string& name, bool* exists) override;
  Status DeleteValue(const std::string& key, const std::string& name) override;
  Status KeyExists(const std::string& key, bool* exists) override;
  Status DeleteKey(const std::string& key) override;
};

class FileUserRegistry : public port::UserRegistry {
 public:
  // `store_path`: the store file; its folder is created when first written.
  explicit FileUserRegistry(std::string store_path);
  ~FileUserRegistry() override;

  Status WriteValue(const std::string& key, const std::string& name,
                    const std::string& value) override;
  Status ReadValue(const std::string& key, const std::string& name, std::string* value) override;
  Status ValueExists(const std::string& key, const std::string& name, bool* exists) override;
  Status DeleteValue(const std::string& key, const std::string& name) override;
  Status KeyExists(const std::string& key, bool* exists) override;
  Status DeleteKey(const std::string& key) override;

 private:
  std::string store_path_;
};

}  // namespace lumo
