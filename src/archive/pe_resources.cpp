#include "archive/pe_resources.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "util/bytes.h"
#include "util/utf8.h"

namespace lumo {
namespace {

// Fields of the headers, as offsets into the structures that hold them.
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptCheckSum = 64;
constexpr int kDirResource = 2;
constexpr int kDirSecurity = 4;  // its "RVA" is a file offset: the certificate table
constexpr int kDirBaseReloc = 5;
constexpr int kDirDebug = 6;
constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnDiscardable = 0x02000000;
constexpr uint32_t kHighBit = 0x80000000;
// Far more than any real tree; a bound on what a damaged one can make us read.
constexpr size_t kMaxTreeEntries = 1 << 20;

const char* const kDirectoryNames[] = {
    "export",         "import",         "resource",       "exception",
    "certificate",    "relocation",     "debug",          "architecture",
    "global pointer", "thread storage", "load config",    "bound import",
    "import address", "delay import",   "runtime header", "reserved"};

uint16_t Le16(std::string_view s, size_t at) {
  return LoadLE16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
uint32_t Le32(std::string_view s, size_t at) {
  return LoadLE32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

Status Damaged(const std::string& why) {
  return Status::Corruption("Not a valid executable: " + why);
}

// Where a resource sits in the tree: type, name, language.
struct Key {
  const ResourceId& type;
  const ResourceId& name;
  uint16_t language;
};

bool KeyLess(const PeResource& r, const Key& key) {
  if (r.type != key.type) return r.type < key.type;
  if (r.name != key.name) return r.name < key.name;
  return r.language < key.language;
}

bool SameKey(const PeResource& r, const Key& key) {
  return r.type == key.type && r.name == key.name && r.language == key.language;
}

// Reads the directory tree of a resource section. `tree` starts at the root
// directory; offsets in the tree count from there. Data entries hold RVAs,
// which `read_rva` resolves.
class TreeReader {
 public:
  using ReadRva = std::function<bool(uint32_t rva, uint32_t size, std::string* out)>;
  TreeReader(std::string_view tree, ReadRva read_rva)
      : tree_(tree), read_rva_(std::move(read_rva)) {}

  Status Read(std::vector<PeResource>* out) {
    PeResource path;
    return ReadDirectory(0, 0, &path, out);
  }

 private:
  Status ReadDirectory(uint32_t offset, int level, PeResource* path, std::vector<PeResource>* out) {
    if (!visited_.insert(offset).second) return Damaged("the resource tree loops back on itself");
    if (uint64_t{offset} + 16 > tree_.size()) {
      return Damaged("a resource directory lies outside its section");
    }
    const size_t count = size_t{Le16(tree_, offset + 12)} + Le16(tree_, offset + 14);
    if (uint64_t{offset} + 16 + uint64_t{count} * 8 > tree_.size()) {
      return Damaged("a resource directory's entries lie outside its section");
    }
    entries_ += count;
    if (entries_ > kMaxTreeEntries) return Damaged("the resource tree has too many entries");
    for (size_t i = 0; i < count; ++i) {
      const size_t entry = offset + 16 + i * 8;
      const uint32_t name_field = Le32(tree_, entry);
      const uint32_t target = Le32(tree_, entry + 4);
      ResourceId id;
      if (name_field & kHighBit) {
        const uint32_t at = name_field & ~kHighBit;
        if (uint64_t{at} + 2 > tree_.size()) {
          return Damaged("a resource name lies outside its section");
        }
        const size_t length = Le16(tree_, at);
        if (uint64_t{at} + 2 + length * 2 > tree_.size()) {
          return Damaged("a resource name lies outside its section");
        }
        std::u16string name(length, u'\0');
        for (size_t k = 0; k < length; ++k) {
          name[k] = static_cast<char16_t>(Le16(tree_, at + 2 + 2 * k));
        }
        id = ResourceId::Name(std::move(name));
      } else {
        if (name_field > 0xFFFF) return Damaged("a resource number does not fit 16 bits");
        id = ResourceId::Number(static_cast<uint16_t>(name_field));
      }
      if (level == 0) path->type = id;
      if (level == 1) path->name = id;
      if (level == 2) {
        if (!id.is_number()) return Damaged("a resource language is a name");
        path->language = id.number();
      }
      if (target & kHighBit) {
        if (level == 2) return Damaged("the resource tree is deeper than type, name and language");
        LUMO_RETURN_IF_ERROR(ReadDirectory(target & ~kHighBit, level + 1, path, out));
        continue;
      }
      if (level != 2) return Damaged("resource data sits above the language level of the tree");
      if (uint64_t{target} + 16 > tree_.size()) {
        return Damaged("a resource data entry lies outside its section");
      }
      const uint32_t rva = Le32(tree_, target);
      const uint32_t size = Le32(tree_, target + 4);
      path->code_page = Le32(tree_, target + 8);
      if (!read_rva_(rva, size, &path->data)) {
        return Damaged("the data of resource " + path->type.ToString() + "/" +
                       path->name.ToString() + " lies outside the file");
      }
      out->push_back(*path);
    }
    return Status::Ok();
  }

  std::string_view tree_;
  ReadRva read_rva_;
  std::set<uint32_t> visited_;
  size_t entries_ = 0;
};

// Lays out a resource section for `resources` (sorted in tree order) that
// will be mapped at `section_rva`: every directory first (root, types, names),
// then the data entries, the names, and the data, each datum aligned to 8.
std::string BuildSection(const std::vector<PeResource>& resources, uint32_t section_rva) {
  struct NameNode {
    const ResourceId* id;
    std::vector<size_t> leaves;  // indexes into resources
  };
  struct TypeNode {
    const ResourceId* id;
    std::vector<NameNode> names;
  };
  std::vector<TypeNode> types;
  for (size_t i = 0; i < resources.size(); ++i) {
    const PeResource& r = resources[i];
    if (types.empty() || *types.back().id != r.type) types.push_back({&r.type, {}});
    auto& names = types.back().names;
    if (names.empty() || *names.back().id != r.name) names.push_back({&r.name, {}});
    names.back().leaves.push_back(i);
  }

  auto directory_size = [](size_t entries) { return 16 + 8 * entries; };
  size_t offset = directory_size(types.size());
  std::vector<size_t> type_offsets, name_offsets;
  for (const TypeNode& t : types) {
    type_offsets.push_back(offset);
    offset += directory_size(t.names.size());
  }
  for (const TypeNode& t : types) {
    for (const NameNode& n : t.names) {
      name_offsets.push_back(offset);
      offset += directory_size(n.leaves.size());
    }
  }
  const size_t data_entries = offset;
  offset += 16 * resources.size();
  std::map<std::u16string, size_t> strings;
  for (const TypeNode& t : types) {
    if (!t.id->is_number()) strings.emplace(t.id->name(), 0);
    for (const NameNode& n : t.names) {
      if (!n.id->is_number()) strings.emplace(n.id->name(), 0);
    }
  }
  for (auto& [text, at] : strings) {
    at = offset;
    offset += 2 + 2 * text.size();
  }
  std::vector<size_t> data_offsets;
  for (const PeResource& r : resources) {
    offset = AlignUp(offset, 8);
    data_offsets.push_back(offset);
    offset += r.data.size();
  }

  std::string out(offset, '\0');
  auto write_directory = [&](size_t at, size_t named, size_t numbered) {
    Put16(out, at + 12, static_cast<uint16_t>(named));
    Put16(out, at + 14, static_cast<uint16_t>(numbered));
  };
  auto id_field = [&](const ResourceId& id) -> uint32_t {
    return id.is_number() ? id.number() : static_cast<uint32_t>(kHighBit | strings.at(id.name()));
  };
  auto count_named = [](const auto& nodes) {
    return static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(),
                                             [](const auto& n) { return !n.id->is_number(); }));
  };

  write_directory(0, count_named(types), types.size() - count_named(types));
  size_t name_index = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    Put32(out, 16 + t * 8, id_field(*types[t].id));
    Put32(out, 16 + t * 8 + 4, static_cast<uint32_t>(kHighBit | type_offsets[t]));
    const auto& names = types[t].names;
    write_directory(type_offsets[t], count_named(names), names.size() - count_named(names));
    for (size_t n = 0; n < names.size(); ++n, ++name_index) {
      const size_t entry = type_offsets[t] + 16 + n * 8;
      Put32(out, entry, id_field(*names[n].id));
      Put32(out, entry + 4, static_cast<uint32_t>(kHighBit | name_offsets[name_index]));
      const size_t dir = name_offsets[name_index];
      write_directory(dir, 0, names[n].leaves.size());
      for (size_t l = 0; l < names[n].leaves.size(); ++l) {
        const size_t leaf = names[n].leaves[l];
        Put32(out, dir + 16 + l * 8, resources[leaf].language);
        Put32(out, dir + 16 + l * 8 + 4, static_cast<uint32_t>(data_entries + 16 * leaf));
      }
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    const size_t entry = data_entries + 16 * i;
    Put32(out, entry, static_cast<uint32_t>(section_rva + data_offsets[i]));
    Put32(out, entry + 4, static_cast<uint32_t>(resources[i].data.size()));
    Put32(out, entry + 8, resources[i].code_page);
    std::copy(resources[i].data.begin(), resources[i].data.end(), out.begin() + data_offsets[i]);
  }
  for (const auto& [text, at] : strings) {
    Put16(out, at, static_cast<uint16_t>(text.size()));
    for (size_t k = 0; k < text.size(); ++k) Put16(out, at + 2 + 2 * k, text[k]);
  }
  return out;
}

}  // namespace

ResourceId ResourceId::Number(uint16_t number) {
  ResourceId id;
  id.number_ = number;
  return id;
}

ResourceId ResourceId::Name(std::u16string name) {
  ResourceId id;
  id.is_number_ = false;
  id.name_ = std::move(name);
  return id;
}

ResourceId ResourceId::Name(std::string_view name) {
  return Name(std::u16string(name.begin(), name.end()));
}

std::string ResourceId::ToString() const {
  return is_number_ ? "#" + std::to_string(number_) : Utf16ToUtf8(name_);
}

bool operator<(const ResourceId& a, const ResourceId& b) {
  if (a.is_number_ != b.is_number_) return !a.is_number_;
  if (a.is_number_) return a.number_ < b.number_;
  return a.name_ < b.name_;
}

uint32_t PeChecksum(std::string_view file) {
  size_t field = file.size();  // none
  if (file.size() >= 0x40) {
    const uint64_t at = uint64_t{Le32(file, 0x3C)} + 4 + kPeFileHeaderSize + kOptCheckSum;
    if (at + 4 <= file.size()) field = static_cast<size_t>(at);
  }
  auto byte = [&](size_t i) -> uint32_t {
    if (i >= file.size() || (i >= field && i < field + 4)) return 0;
    return static_cast<uint8_t>(file[i]);
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    sum += byte(i) | (byte(i + 1) << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

Status PeResourceEditor::ParseTree() {
  resources_.clear();
  if (resource_section_ < 0) return Status::Ok();
  const PeSection& rs = image_.sections[resource_section_];
  const uint32_t root_rva = image_.Directory(kDirResource).rva;
  const uint64_t root = uint64_t{rs.raw_pointer} + (root_rva - rs.virtual_address);
  const uint64_t end = uint64_t{rs.raw_pointer} + rs.raw_size;
  if (root + 16 > end) return Damaged("the resource directory lies outside its section's data");
  const std::string_view tree =
      std::string_view(file_).substr(static_cast<size_t>(root), static_cast<size_t>(end - root));
  auto read_rva = [this](uint32_t rva, uint32_t size, std::string* out) -> bool {
    const int index = image_.SectionOf(rva, size);
    if (index < 0) return false;
    const PeSection& s = image_.sections[index];
    if (uint64_t{rva} + size > uint64_t{s.virtual_address} + s.raw_size) return false;
    // A section without file data is not checked against the file's size: even empty data
    // must not point past the end of the file.
    const uint64_t offset = uint64_t{s.raw_pointer} + (rva - s.virtual_address);
    if (offset + size > file_.size()) return false;
    out->assign(file_, static_cast<size_t>(offset), size);
    return true;
  };
  TreeReader reader(tree, read_rva);
  LUMO_RETURN_IF_ERROR(reader.Read(&resources_));
  std::stable_sort(resources_.begin(), resources_.end(),
                   [](const PeResource& a, const PeResource& b) {
                     return KeyLess(a, Key{b.type, b.name, b.language});
                   });
  for (size_t i = 1; i < resources_.size(); ++i) {
    const PeResource& a = resources_[i - 1];
    if (SameKey(resources_[i], Key{a.type, a.name, a.language})) {
      return Damaged("resource " + a.type.ToString() + "/" + a.name.ToString() + " language " +
                     std::to_string(a.language) + " appears twice");
    }
  }
  return Status::Ok();
}

Status PeResourceEditor::Load(std::string file) {
  file_ = std::move(file);
  image_ = PeImage();
  resources_.clear();
  resource_section_ = -1;
  LUMO_RETURN_IF_ERROR(DecodePeImage(file_, &image_));
  const uint32_t resource_rva = image_.Directory(kDirResource).rva;
  if (resource_rva != 0) {
    resource_section_ = image_.SectionOf(resource_rva, 16);
    if (resource_section_ < 0) return Damaged("the resource directory lies in no section");
  }
  return ParseTree();
}

const PeResource* PeResourceEditor::Find(const ResourceId& type, const ResourceId& name,
                                         uint16_t language) const {
  const Key key{type, name, language};
  auto it = std::lower_bound(resources_.begin(), resources_.end(), key, KeyLess);
  return it != resources_.end() && SameKey(*it, key) ? &*it : nullptr;
}

std::vector<uint16_t> PeResourceEditor::Languages(const ResourceId& type,
                                                  const ResourceId& name) const {
  std::vector<uint16_t> languages;
  for (auto it =
           std::lower_bound(resources_.begin(), resources_.end(), Key{type, name, 0}, KeyLess);
       it != resources_.end() && it->type == type && it->name == name; ++it) {
    languages.push_back(it->language);
  }
  return languages;
}

const PeResource* PeResourceEditor::FindAnyLanguage(const ResourceId& type,
                                                    const ResourceId& name) const {
  for (uint16_t language : {kLanguageNeutral, kLanguageEnglishUs}) {
    if (const PeResource* r = Find(type, name, language)) return r;
  }
  const std::vector<uint16_t> languages = Languages(type, name);
  return languages.empty() ? nullptr : Find(type, name, languages.front());
}

void PeResourceEditor::Set(const ResourceId& type, const ResourceId& name, uint16_t language,
                           std::string data) {
  const Key key{type, name, language};
  auto it = std::lower_bound(resources_.begin(), resources_.end(), key, KeyLess);
  if (it != resources_.end() && SameKey(*it, key)) {
    it->data = std::move(data);
    return;
  }
  PeResource r;
  r.type = type;
  r.name = name;
  r.language = language;
  r.data = std::move(data);
  resources_.insert(it, std::move(r));
}

bool PeResourceEditor::Remove(const ResourceId& type, const ResourceId& name, uint16_t language) {
  const Key key{type, name, language};
  auto it = std::lower_bound(resources_.begin(), resources_.end(), key, KeyLess);
  if (it == resources_.end() || !SameKey(*it, key)) return false;
  resources_.erase(it);
  return true;
}

Status PeResourceEditor::Save(std::string* file) const {
  if (image_.Directory(kDirSecurity).rva != 0 || image_.Directory(kDirSecurity).size != 0) {
    return Status::InvalidArgument(
        "it is signed (it carries a certificate table), and changing its resources would break the "
        "signature; change them before signing");
  }
  if (resource_section_ < 0) return Status::NotSupported("it has no resource section to rewrite");
  const PeSection& rs = image_.sections[resource_section_];
  // The new section replaces the old one's bytes in the file, which must be its own: rewriting
  // bytes it shares with the headers or another section would damage them.
  const uint64_t headers_end = image_.section_table + kPeSectionHeaderSize * image_.sections.size();
  if (rs.raw_pointer < headers_end) {
    return Status::NotSupported("its resource section overlaps the headers in the file");
  }
  for (const PeSection& s : image_.sections) {
    if (&s == &rs || s.raw_size == 0) continue;
    if (s.raw_pointer < uint64_t{rs.raw_pointer} + rs.raw_size &&
        rs.raw_pointer < uint64_t{s.raw_pointer} + s.raw_size) {
      return Status::NotSupported("its resource section shares bytes of the file with section " +
                                  s.name);
    }
  }
  // The resource entry of the data directory will hold the section's address, where a reader
  // must find this section and no other; an address of 0 would mean "no resources".
  if (rs.virtual_address == 0) {
    return Status::NotSupported("its resource section starts at address 0");
  }
  const uint64_t rs_span = std::max(rs.virtual_size, rs.raw_size);
  for (const PeSection& s : image_.sections) {
    const uint64_t span = std::max(s.virtual_size, s.raw_size);
    if (&s == &rs || span == 0) continue;
    if (s.virtual_address < rs.virtual_address + rs_span &&
        rs.virtual_address < s.virtual_address + span) {
      return Status::NotSupported("its resource section shares addresses with section " + s.name);
    }
  }
  const std::string content = BuildSection(resources_, rs.virtual_address);
  if (content.size() > 0x7FFFFFFF) return Status::InvalidArgument("the resources are too large");
  const uint64_t size = content.size();

  // Sections after the resource section in the address space; they move when it grows.
  std::vector<size_t> following;
  uint64_t next_rva = UINT64_MAX;
  for (size_t i = 0; i < image_.sections.size(); ++i) {
    if (image_.sections[i].virtual_address > rs.virtual_address) {
      following.push_back(i);
      next_rva = std::min<uint64_t>(next_rva, image_.sections[i].virtual_address);
    }
  }
  const uint64_t rs_raw_end = uint64_t{rs.raw_pointer} + rs.raw_size;
  const uint64_t raw_delta =
      size > rs.raw_size ? AlignUp(size - rs.raw_size, image_.file_alignment) : 0;
  const uint64_t rva_delta =
      !following.empty() && rs.virtual_address + size > next_rva
          ? AlignUp(rs.virtual_address + size - next_rva, image_.section_alignment)
          : 0;
  if (uint64_t{rs.raw_size} + raw_delta > 0xFFFFFFFF ||
      (!following.empty() && next_rva + rva_delta > 0xFFFFFFFF)) {
    return Status::InvalidArgument("the resources are too large");
  }

  if (raw_delta != 0 || rva_delta != 0) {
    // Moving is safe only when the moved bytes are found through headers we fix.
    for (size_t i = 0; i < image_.sections.size(); ++i) {
      const PeSection& s = image_.sections[i];
      const bool after_in_memory = s.virtual_address > rs.virtual_address;
      // Code may address any loaded section directly, which no header shows;
      // only sections the loader may discard (relocations, debug data) move.
      if (after_in_memory && rva_delta != 0 && !(s.characteristics & kScnDiscardable)) {
        return Status::NotSupported(
            "the resource section cannot grow: section " + s.name +
            " after it holds data the program may address, so it cannot move");
      }
      if (static_cast<int>(i) == resource_section_ || s.raw_size == 0) continue;
      const bool after_in_file = s.raw_pointer >= rs_raw_end;
      if (after_in_memory != after_in_file) {
        return Status::NotSupported("the resource section cannot grow: section " + s.name +
                                    " lies before it in memory but after it in the file, or the "
                                    "other way round");
      }
    }
    // Data the headers find by address after the resources must not move, except the
    // base relocations, whose entry is fixed below.
    for (int d = 0; rva_delta != 0 && d < static_cast<int>(image_.directories.size()); ++d) {
      const uint32_t rva = image_.Directory(d).rva;
      if (d == kDirSecurity || rva == 0 || rva < next_rva) continue;
      if (d != kDirBaseReloc) {
        return Status::NotSupported(std::string("the resource section cannot grow: the ") +
                                    kDirectoryNames[d] + " data after it would move");
      }
    }
    // Base relocations patch addresses inside the sections they name; none may name a moved one.
    const uint32_t relocations = image_.Directory(kDirBaseReloc).rva;
    if (relocations != 0 && rva_delta != 0) {
      std::string blocks;
      const int at = image_.SectionOf(relocations, image_.Directory(kDirBaseReloc).size);
      if (at >= 0) {
        const PeSection& s = image_.sections[at];
        const uint64_t offset = uint64_t{s.raw_pointer} + (relocations - s.virtual_address);
        // Only the section's bytes in the file can hold blocks; beyond them it is zeros.
        const uint64_t raw_end = uint64_t{s.raw_pointer} + s.raw_size;
        if (offset < raw_end) {
          const uint64_t length =
              std::min<uint64_t>(image_.Directory(kDirBaseReloc).size, raw_end - offset);
          blocks = file_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
        }
      }
      for (size_t b = 0; b + 8 <= blocks.size();) {
        const uint32_t page = Le32(blocks, b);
        const size_t block_size = Le32(blocks, b + 4);
        if (block_size < 8 || block_size > blocks.size() - b) break;
        for (size_t e = b + 8; e + 2 <= b + block_size; e += 2) {
          const uint16_t entry = Le16(blocks, e);
          // Type 0 entries only pad a block to 32 bits.
          if ((entry >> 12) != 0 && page + uint64_t{entry & 0x0FFFu} >= next_rva) {
            return Status::NotSupported(
                "the resource section cannot grow: base relocations patch the sections after it");
          }
        }
        b += block_size;
      }
    }
    // Debug data is found by file offset; it must not lie in the bytes that move.
    const uint32_t debug = image_.Directory(kDirDebug).rva;
    const int debug_section =
        debug ? image_.SectionOf(debug, image_.Directory(kDirDebug).size) : -1;
    if (debug_section >= 0 && raw_delta != 0) {
      const PeSection& s = image_.sections[debug_section];
      const uint64_t offset = uint64_t{s.raw_pointer} + (debug - s.virtual_address);
      for (uint64_t e = 0;
           e + 28 <= image_.Directory(kDirDebug).size && offset + e + 28 <= file_.size(); e += 28) {
        if (Le32(file_, static_cast<size_t>(offset + e + 24)) >= rs_raw_end) {
          return Status::NotSupported(
              "the resource section cannot grow: debug data lies after it in the file");
        }
      }
    }
  }

  std::string out;
  out.reserve(file_.size() + static_cast<size_t>(raw_delta));
  out.append(file_, 0, rs.raw_pointer);
  out.append(content);
  out.append(static_cast<size_t>(rs.raw_size + raw_delta - size), '\0');
  out.append(file_, static_cast<size_t>(rs_raw_end), std::string::npos);

  // The headers, in the new file.
  Put32(out, rs.header_offset + 8, static_cast<uint32_t>(size));
  Put32(out, rs.header_offset + 16, static_cast<uint32_t>(rs.raw_size + raw_delta));
  uint64_t image_size = 0;
  for (size_t i = 0; i < image_.sections.size(); ++i) {
    PeSection s = image_.sections[i];
    if (static_cast<int>(i) == resource_section_) {
      s.virtual_size = static_cast<uint32_t>(size);
    } else if (s.virtual_address > rs.virtual_address) {
      s.virtual_address += static_cast<uint32_t>(rva_delta);
      if (s.raw_size != 0) s.raw_pointer += static_cast<uint32_t>(raw_delta);
      Put32(out, s.header_offset + 12, s.virtual_address);
      Put32(out, s.header_offset + 20, s.raw_pointer);
    }
    const uint32_t extent = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
    image_size = std::max(image_size,
                          AlignUp(uint64_t{s.virtual_address} + extent, image_.section_alignment));
  }
  Put32(out, image_.optional_header + kOptSizeOfImage, static_cast<uint32_t>(image_size));
  if (rs.characteristics & kScnInitializedData) {
    const size_t field = image_.optional_header + kOptSizeOfInitializedData;
    Put32(out, field, static_cast<uint32_t>(Le32(out, field) + raw_delta));
  }
  Put32(out, image_.data_directory + 8 * kDirResource, rs.virtual_address);
  Put32(out, image_.data_directory + 8 * kDirResource + 4, static_cast<uint32_t>(size));
  const uint32_t relocations = image_.Directory(kDirBaseReloc).rva;
  if (relocations != 0 && relocations >= next_rva) {
    Put32(out, image_.data_directory + 8 * kDirBaseReloc,
          static_cast<uint32_t>(relocations + rva_delta));
  }
  // A COFF symbol table after the sections moves with them.
  const size_t symbols_field = image_.file_header + 8;
  const uint32_t symbols = Le32(out, symbols_field);
  if (symbols != 0 && symbols >= rs_raw_end) {
    Put32(out, symbols_field, static_cast<uint32_t>(symbols + raw_delta));
  }
  if (Le32(file_, image_.optional_header + kOptCheckSum) != 0) {
    Put32(out, image_.optional_header + kOptCheckSum, 0);
    Put32(out, image_.optional_header + kOptCheckSum, PeChecksum(out));
  }
  *file = std::move(out);
  return Status::Ok();
}

Status ReadPeResources(std::string_view file, std::vector<PeResource>* resources) {
  PeResourceEditor editor;
  LUMO_RETURN_IF_ERROR(editor.Load(std::string(file)));
  *resources = editor.resources();
  return Status::Ok();
}

}  // namespace lumo
