#include "port/registry/user_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "port/os/os_files.h"
#include "port/os/os_lock.h"
#include "util/atomic_file.h"
#include "util/utf8.h"
#include "util/utf8_path.h"

namespace lumo {

bool IsValidRegistryName(std::string_view name) {
  return name.find('\0') == std::string_view::npos && IsValidUtf8(name);
}

std::string QuotedRegistryName(std::string_view name) {
  std::string shown;
  for (char c : ToValidUtf8(name)) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return "\"" + shown + "\"";
}

namespace {

using nlohmann::json;

// The registry refuses keys nested deeper than this; the limit also bounds the recursion that
// reads a store file.
constexpr size_t kMaxKeyDepth = 512;
constexpr char kSeparator = '\\';

// ---- Names ---------------------------------------------------------------------------------

// Upper case of the letters whose case the registry ignores: ASCII, Latin-1, Latin Extended-A,
// basic Greek and Cyrillic. Other characters compare exactly.
char32_t UpperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;  // U+00F7 is the division sign
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17E) {
    // Pairs of capital and small letter; the pairing shifts from odd-even to even-odd twice.
    const bool small_is_odd = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    // No simple pair here; U+0178 is the capital of U+00FF.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178) return c;
    return ((c & 1) != 0) == small_is_odd ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 0x20;  // final sigma: Sigma
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x460 && c <= 0x481) return (c & 1) != 0 ? c - 1 : c;
  return c;
}

// The form in which names are compared; `name` is valid UTF-8.
std::string Folded(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    AppendUtf8(UpperCase(NextCodePoint(name, &pos)), &folded);
  }
  return folded;
}

struct KeyPath {
  std::vector<std::string> names;  // as given; empty for the root
  std::string folded;              // the folded names joined by backslashes
};

// The key a path names, or none when it names no key: an empty component (after the one
// leading backslash that is allowed), a name that is not valid, or more levels than the registry
// allows.
std::optional<KeyPath> ParseKeyPath(std::string_view key) {
  if (!key.empty() && key.front() == kSeparator) key.remove_prefix(1);
  KeyPath path;
  if (key.empty()) return path;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(key.find(kSeparator, start), key.size());
    const std::string_view name = key.substr(start, end - start);
    if (name.empty() || !IsValidRegistryName(name) || path.names.size() == kMaxKeyDepth) {
      return std::nullopt;
    }
    if (!path.names.empty()) path.folded += kSeparator;
    path.folded += Folded(name);
    path.names.emplace_back(name);
    if (end == key.size()) return path;
    start = end + 1;
  }
}

Status NoSuchKey(std::string_view key) {
  return Status::NotFound("The registry key " + QuotedRegistryName(key) + " does not exist");
}

// How a message names the key at `path` of a store file.
std::string KeyInMessage(const std::string& path) {
  return path.empty() ? "the root key" : "the key " + QuotedRegistryName(path);
}

}  // namespace

// ---- RegistryTree ----------------------------------------------------------------------------

RegistryTree::RegistryTree() { keys_.emplace(std::string(), Key{}); }

Status RegistryTree::WriteValue(const std::string& key, const std::string& name,
                                const std::string& value) {
  const std::optional<KeyPath> path = ParseKeyPath(key);
  if (!path) return Status::InvalidArgument(QuotedRegistryName(key) + " is not a valid registry key path");
  if (!IsValidRegistryName(name)) {
    return Status::InvalidArgument(QuotedRegistryName(name) + " is not a valid registry value name");
  }
  if (!IsValidUtf8(value)) {
    return Status::InvalidArgument("The data of the registry value " + QuotedRegistryName(name) +
                                   " is not UTF-8 text");
  }
  // Create the missing keys from the top; existing ones keep the case they were created with.
  std::string folded;
  for (const std::string& key_name : path->names) {
    if (!folded.empty()) folded += kSeparator;
    folded += Folded(key_name);
    keys_.try_emplace(folded, Key{key_name, {}});
  }
  Key& target = keys_.at(path->folded);
  const auto [it, added] = target.values.try_emplace(Folded(name), Value{name, true, value});
  if (!added) {
    it->second.is_string = true;
    it->second.data = value;
  }
  return Status::Ok();
}

Status RegistryTree::ReadValue(const std::string& key, const std::string& name,
                               std::string* value) const {
  value->clear();
  const std::optional<KeyPath> path = ParseKeyPath(key);
  const auto key_it = path ? keys_.find(path->folded) : keys_.end();
  if (key_it == keys_.end()) return NoSuchKey(key);
  if (!IsValidRegistryName(name)) return Status::Ok();  // no value can have that name
  const auto it = key_it->second.values.find(Folded(name));
  if (it == key_it->second.values.end()) return Status::Ok();
  if (!it->second.is_string) {
    return Status::InvalidArgument("The registry value " + QuotedRegistryName(it->second.name) +
                                   " is not a string value");
  }
  // The registry's strings end at their first NUL.
  *value = it->second.data.substr(0, it->second.data.find('\0'));
  return Status::Ok();
}

Status RegistryTree::ValueExists(const std::string& key, const std::string& name,
                                 bool* exists) const {
  *exists = false;
  const std::optional<KeyPath> path = ParseKeyPath(key);
  const auto key_it = path ? keys_.find(path->folded) : keys_.end();
  if (key_it == keys_.end()) return NoSuchKey(key);
  *exists = IsValidRegistryName(name) && key_it->second.values.count(Folded(name)) != 0;
  return Status::Ok();
}

Status RegistryTree::DeleteValue(const std::string& key, const std::string& name) {
  const std::optional<KeyPath> path = ParseKeyPath(key);
  const auto key_it = path ? keys_.find(path->folded) : keys_.end();
  if (key_it == keys_.end()) return NoSuchKey(key);
  if (!IsValidRegistryName(name) || key_it->second.values.erase(Folded(name)) == 0) {
    return Status::NotFound("The registry key " + QuotedRegistryName(key) + " has no value named " +
                            QuotedRegistryName(name));
  }
  return Status::Ok();
}

Status RegistryTree::KeyExists(const std::string& key, bool* exists) const {
  const std::optional<KeyPath> path = ParseKeyPath(key);
  *exists = path && keys_.count(path->folded) != 0;
  return Status::Ok();
}

Status RegistryTree::DeleteKey(const std::string& key) {
  const std::optional<KeyPath> path = ParseKeyPath(key);
  if (path && path->names.empty()) {
    return Status::InvalidArgument("The root of the registry cannot be deleted");
  }
  const auto key_it = path ? keys_.find(path->folded) : keys_.end();
  if (key_it == keys_.end()) return NoSuchKey(key);
  keys_.erase(key_it);
  // The branch: every path that starts with "<path>\"; such paths sort next to each other.
  const std::string prefix = path->folded + kSeparator;
  auto last = keys_.lower_bound(prefix);
  const auto first = last;
  while (last != keys_.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
  keys_.erase(first, last);
  return Status::Ok();
}

std::string RegistryTree::ToStoreText() const {
  json root = json::object();
  // Parents sort before their children (a path sorts before every path it is a prefix of), so
  // each key's object exists when its subkeys are added. Members of a JSON object keep their
  // place while others are added.
  std::map<std::string, json*> objects;
  for (const auto& [folded, key] : keys_) {
    json* object = &root;
    if (!folded.empty()) {
      const size_t cut = folded.rfind(kSeparator);
      json& parent = *objects.at(cut == std::string::npos ? std::string() : folded.substr(0, cut));
      object = &parent["keys"][key.name];
      *object = json::object();
    }
    objects[folded] = object;
    if (key.values.empty()) continue;
    json& values = (*object)["values"];
    for (const auto& [folded_name, value] : key.values) {
      values[value.name] = value.is_string ? json(value.data) : json::parse(value.data);
    }
  }
  // Every text in the tree is valid UTF-8 (writes and the store reader check), so nothing is
  // replaced here; the handler only keeps dump() from throwing.
  return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Status RegistryTree::FromStoreText(const std::string& text, RegistryTree* tree) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    *tree = RegistryTree();
    return Status::Ok();
  }
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its tag.
    std::string reason = error.what();
    const size_t tag_end = reason.find("] ");
    if (tag_end != std::string::npos) reason.erase(0, tag_end + 2);
    return Status::Corruption("not valid JSON: " + reason);
  }
  RegistryTree loaded;
  LUMO_RETURN_IF_ERROR(loaded.LoadKey(document, std::string(), std::string(), 0));
  *tree = std::move(loaded);
  return Status::Ok();
}

Status RegistryTree::LoadKey(const json& object, const std::string& path,
                             const std::string& folded_path, size_t depth) {
  const std::string where = KeyInMessage(path);
  if (!object.is_object()) return Status::Corruption(where + " is not a JSON object");
  for (const auto& [member, content] : object.items()) {
    if (member == "values") {
      if (!content.is_object()) return Status::Corruption(where + ": \"values\" is not an object");
      Key& key = keys_.at(folded_path);
      for (const auto& [name, value] : content.items()) {
        if (!IsValidRegistryName(name)) {
          return Status::Corruption(where + ": the value name " + QuotedRegistryName(name) + " is not valid");
        }
        // Anything but a string is kept as found, so that saving the store loses nothing.
        const bool is_string = value.is_string();
        Value loaded{name, is_string, is_string ? value.get<std::string>() : value.dump()};
        if (!key.values.try_emplace(Folded(name), std::move(loaded)).second) {
          return Status::Corruption(where + ": two values are named " + QuotedRegistryName(name) +
                                    " apart from case");
        }
      }
    } else if (member == "keys") {
      if (!content.is_object()) return Status::Corruption(where + ": \"keys\" is not an object");
      for (const auto& [name, subkey] : content.items()) {
        if (name.empty() || name.find(kSeparator) != std::string::npos || !IsValidRegistryName(name)) {
          return Status::Corruption(where + ": the key name " + QuotedRegistryName(name) + " is not valid");
        }
        const std::string sub_path = path.empty() ? name : path + kSeparator + name;
        if (depth == kMaxKeyDepth) {
          return Status::Corruption(KeyInMessage(sub_path) + " is nested deeper than " +
                                    std::to_string(kMaxKeyDepth) + " levels");
        }
        const std::string sub_folded =
            folded_path.empty() ? Folded(name) : folded_path + kSeparator + Folded(name);
        // Two subkeys whose names differ only in case would be one key of the registry.
        if (!keys_.try_emplace(sub_folded, Key{name, {}}).second) {
          return Status::Corruption(where + ": two subkeys are named " + QuotedRegistryName(name) +
                                    " apart from case");
        }
        LUMO_RETURN_IF_ERROR(LoadKey(subkey, sub_path, sub_folded, depth + 1));
      }
    } else {
      return Status::Corruption(where + ": unknown member " + QuotedRegistryName(member));
    }
  }
  return Status::Ok();
}

// ---- MemoryUserRegistry ----------------------------------------------------------------------

MemoryUserRegistry::MemoryUserRegistry() = default;
MemoryUserRegistry::~MemoryUserRegistry() = default;

Status MemoryUserRegistry::WriteValue(const std::string& key, const std::string& name,
                                      const std::string& value) {
  return tree_.WriteValue(key, name, value);
}
Status MemoryUserRegistry::ReadValue(const std::string& key, const std::string& name,
                                     std::string* value) {
  return tree_.ReadValue(key, name, value);
}
Status MemoryUserRegistry::ValueExists(const std::string& key, const std::string& name,
                                       bool* exists) {
  return tree_.ValueExists(key, name, exists);
}
Status MemoryUserRegistry::DeleteValue(const std::string& key, const std::string& name) {
  return tree_.DeleteValue(key, name);
}
Status MemoryUserRegistry::KeyExists(const std::string& key, bool* exists) {
  return tree_.KeyExists(key, exists);
}
Status MemoryUserRegistry::DeleteKey(const std::string& key) { return tree_.DeleteKey(key); }

// ---- FileUserRegistry ------------------------------------------------------------------------

namespace {

std::string FolderOf(const std::string& path) {
  return PathToUtf8(PathFromUtf8(path).parent_path());
}

bool FolderExists(const std::string& folder) {
  if (folder.empty()) return true;  // the current folder
  std::error_code ignored;
  return std::filesystem::is_directory(PathFromUtf8(folder), ignored);
}

// Reads the store into *tree; a missing store is the empty registry.
Status LoadStore(const std::string& path, RegistryTree* tree) {
  errno = 0;
  std::FILE* file = os::OpenFile(path, "rb");
  if (file == nullptr) {
    if (errno == ENOENT) {
      *tree = RegistryTree();
      return Status::Ok();
    }
    return Status::IOError("Cannot read the registry store " + path + ": " + os::LastErrorText());
  }
  std::string text;
  char buffer[16384];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    return Status::IOError("Cannot read the registry store " + path + ": " + os::LastErrorText());
  }
  const Status parsed = RegistryTree::FromStoreText(text, tree);
  if (!parsed.ok()) {
    return Status::IOError("The registry store " + path + " is damaged (" + parsed.message() +
                           "); it is left unchanged until it is repaired or removed");
  }
  return Status::Ok();
}

// Writes the tree to a temporary file beside the store and replaces the store with it.
Status SaveStore(const std::string& path, const RegistryTree& tree) {
  const Status st = WriteFileAtomically(path, tree.ToStoreText());
  if (!st.ok()) return Status::IOError("Cannot write the registry store: " + st.message());
  return Status::Ok();
}

// Runs `read` on the store's tree under the store's lock. Where the lock file cannot be made (no
// folder yet, a folder the user may not write) the store is read unlocked: writers replace it in
// one step, so it is read whole either way.
Status ReadStore(const std::string& path, const std::function<Status(const RegistryTree&)>& read) {
  os::FileLock lock;
  if (FolderExists(FolderOf(path))) lock.Lock(path + ".lock");
  RegistryTree tree;
  LUMO_RETURN_IF_ERROR(LoadStore(path, &tree));
  return read(tree);
}

// Applies `change` to the store's tree under the store's lock and saves the tree when `change`
// succeeds. `create` makes the store's folder first; without it a missing folder is an empty
// registry that is not saved (deleting from it finds nothing).
Status UpdateStore(const std::string& path, bool create,
                   const std::function<Status(RegistryTree&)>& change) {
  const std::string folder = FolderOf(path);
  if (create) {
    LUMO_RETURN_IF_ERROR(os::CreatePrivateFolders(folder));
  } else if (!FolderExists(folder)) {
    RegistryTree empty;
    return change(empty);
  }
  os::FileLock lock;
  LUMO_RETURN_IF_ERROR(lock.Lock(path + ".lock"));
  RegistryTree tree;
  LUMO_RETURN_IF_ERROR(LoadStore(path, &tree));
  LUMO_RETURN_IF_ERROR(change(tree));
  return SaveStore(path, tree);
}

}  // namespace

FileUserRegistry::FileUserRegistry(std::string store_path) : store_path_(std::move(store_path)) {}
FileUserRegistry::~FileUserRegistry() = default;

Status FileUserRegistry::WriteValue(const std::string& key, const std::string& name,
                                    const std::string& value) {
  // A refused key or name must not create the folder: try the write on an empty tree first.
  RegistryTree probe;
  LUMO_RETURN_IF_ERROR(probe.WriteValue(key, name, value));
  return UpdateStore(store_path_, true,
                     [&](RegistryTree& tree) { return tree.WriteValue(key, name, value); });
}

Status FileUserRegistry::ReadValue(const std::string& key, const std::string& name,
                                   std::string* value) {
  value->clear();
  return ReadStore(store_path_,
                   [&](const RegistryTree& tree) { return tree.ReadValue(key, name, value); });
}

Status FileUserRegistry::ValueExists(const std::string& key, const std::string& name,
                                     bool* exists) {
  *exists = false;
  return ReadStore(store_path_,
                   [&](const RegistryTree& tree) { return tree.ValueExists(key, name, exists); });
}

Status FileUserRegistry::DeleteValue(const std::string& key, const std::string& name) {
  return UpdateStore(store_path_, false,
                     [&](RegistryTree& tree) { return tree.DeleteValue(key, name); });
}

Status FileUserRegistry::KeyExists(const std::string& key, bool* exists) {
  *exists = false;
  return ReadStore(store_path_,
                   [&](const RegistryTree& tree) { return tree.KeyExists(key, exists); });
}

Status FileUserRegistry::DeleteKey(const std::string& key) {
  return UpdateStore(store_path_, false, [&](RegistryTree& tree) { return tree.DeleteKey(key); });
}

}  // namespace lumo
