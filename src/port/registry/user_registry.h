// The per-user registry where the platform has none of its own (Linux), and the in-memory one of
// the tests' headless fakes. Both keep the registry's semantics, written once in RegistryTree:
// - keys are backslash-separated paths below the user's root ("Software\\Example"); one leading
//   backslash changes nothing; the empty path is the root, which exists and may hold values but
//   cannot be deleted;
// - a path with an empty component ("a\\\\b", a trailing backslash, two leading backslashes), a
//   NUL character or bytes that are not UTF-8 names no key: writes answer kInvalidArgument,
//   every other operation treats it as a key that does not exist. ".." is an ordinary name;
// - key and value names compare without regard to case (letters of ASCII, Latin-1, Latin
//   Extended-A and basic Greek and Cyrillic, folded to upper case; other characters compare
//   exactly) and keep the case they were first created with;
// - values are strings only. Reading answers the text up to its first NUL character; a missing
//   value reads as "". A value of another kind can only come from a hand-edited store file; it is
//   kept as found, and reading it answers kInvalidArgument;
// - WriteValue creates the missing keys; DeleteKey removes the key with its whole branch.
//
// MemoryUserRegistry holds one RegistryTree. FileUserRegistry keeps the tree in one JSON file:
// every operation takes an exclusive lock on "<store>.lock" beside the store, reads the file,
// applies the change and, when something changed, writes a temporary file in the same folder and
// replaces the store with it in one step, so a crash leaves the old or the new store and two
// processes never lose each other's writes. A missing store is an empty registry; a store that
// cannot be read as a registry (not JSON, or not of the layout below) is never overwritten:
// every operation answers kIOError naming the file until someone repairs or removes it.
//
// Store layout (docs/registry-store.md): the root key as a JSON object; every key object has an
// optional "values" member (object: value name -> string) and an optional "keys" member
// (object: subkey name -> key object), and nothing else:
//   {"keys": {"Software": {"keys": {"Example": {"values": {"Count": "5"}}}}}}
//
// Threads: a RegistryTree or registry object belongs to one thread at a time (the UI thread for
// the platforms' registries). Separate FileUserRegistry objects on one store may be used from
// different threads and processes at once.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "port/port.h"
#include "util/status.h"

namespace lumo {

// Whether `name` can name a registry key or value: valid UTF-8 without a NUL (names travel as
// NUL-terminated strings in every registry's interface). Shared by every UserRegistry.
bool IsValidRegistryName(std::string_view name);

// `name` for a message: quoted, valid UTF-8, a NUL shown as \0.
std::string QuotedRegistryName(std::string_view name);

// The registry's keys and values with the registry's rules; a copyable value.
class RegistryTree {
 public:
  RegistryTree();

  // The operations of port::UserRegistry, with its results.
  Status WriteValue(const std::string& key, const std::string& name, const std::string& value);
  Status ReadValue(const std::string& key, const std::string& name, std::string* value) const;
  Status ValueExists(const std::string& key, const std::string& name, bool* exists) const;
  Status DeleteValue(const std::string& key, const std::string& name);
  Status KeyExists(const std::string& key, bool* exists) const;
  Status DeleteKey(const std::string& key);

  // The tree as the store file's JSON text (layout above; names in byte order, two-space indent).
  std::string ToStoreText() const;
  // Reads a store file's text; an empty text (or only white space) is the empty registry. Answers
  // kCorruption with the reason when the text is not JSON or not of the layout; *tree is then
  // unchanged.
  static Status FromStoreText(const std::string& text, RegistryTree* tree);

 private:
  struct Value {
    std::string name;  // as first written
    bool is_string = true;
    std::string data;  // the text; for any other kind, its JSON text as found in the store
  };
  struct Key {
    std::string name;                     // last component, as first written ("" for the root)
    std::map<std::string, Value> values;  // by folded name
  };

  // Adds the key object `object` of a store file, found at `path` ("" for the root; folded as
  // `folded_path`), with its values and its branch.
  Status LoadKey(const nlohmann::json& object, const std::string& path,
                 const std::string& folded_path, size_t depth);

  // Every key by its folded path ("" for the root, "SOFTWARE\\EXAMPLE"); every key's parent is
  // present too. Sorted, so a key's branch is the run of paths that start with "<path>\\".
  std::map<std::string, Key> keys_;
};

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

 private:
  RegistryTree tree_;
};

class FileUserRegistry : public port::UserRegistry {
 public:
  // `store_path`: the store file (UTF-8). Its folder is created, with access for the user only,
  // when first written; reading never creates anything but the lock file in an existing folder.
  explicit FileUserRegistry(std::string store_path);
  ~FileUserRegistry() override;

  Status WriteValue(const std::string& key, const std::string& name,
                    const std::string& value) override;
  Status ReadValue(const std::string& key, const std::string& name, std::string* value) override;
  Status ValueExists(const std::string& key, const std::string& name, bool* exists) override;
  Status DeleteValue(const std::string& key, const std::string& name) override;
  Status KeyExists(const std::string& key, bool* exists) override;
  Status DeleteKey(const std::string& key) override;

  const std::string& store_path() const { return store_path_; }

 private:
  std::string store_path_;
};

}  // namespace lumo
