// Small Windows executables, icon files and version resources for the
// resource editor's tests, built independently of the editor: the resource
// tree is laid out differently from the editor's writer (data first, the root
// directory after it, each type's directories depth first, names last), so a
// reader that assumes one layout fails here.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/pe_resources.h"
#include "util/bytes.h"

namespace lumo::testing {

struct FixtureResource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 1033;
  std::string data;
  uint32_t code_page = 0;
};

struct PeFixtureOptions {
  bool pe32_plus = true;
  bool relocations = true;              // a discardable .reloc section after .rsrc
  std::string section_after_resources;  // the name of a plain data section after .rsrc
  bool checksum = true;                 // store the file's checksum
  std::string appended;                 // bytes after the image, such as an archive
};

namespace pe_detail {

inline void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
inline size_t Align(size_t v, size_t a) { return (v + a - 1) / a * a; }

// The resource section's bytes for a section mapped at `rva`; *root is the
// offset of the root directory inside it.
inline std::string ResourceSection(std::vector<FixtureResource> resources, uint32_t rva,
                                   size_t* root) {
  std::sort(resources.begin(), resources.end(),
            [](const FixtureResource& a, const FixtureResource& b) {
              if (a.type != b.type) return a.type < b.type;
              if (a.name != b.name) return a.name < b.name;
              return a.language < b.language;
            });
  std::string out;
  std::vector<size_t> data_at;
  for (const auto& r : resources) {
    data_at.push_back(out.size());
    out += r.data;
    out.resize(Align(out.size(), 4), '\0');
  }
  *root = out.size();
  const size_t base = *root;
  // Groups: type -> name -> resources.
  std::vector<std::vector<std::vector<size_t>>> types;
  for (size_t i = 0; i < resources.size(); ++i) {
    if (i == 0 || resources[i].type != resources[i - 1].type) types.emplace_back();
    if (i == 0 || resources[i].type != resources[i - 1].type ||
        resources[i].name != resources[i - 1].name) {
      types.back().emplace_back();
    }
    types.back().back().push_back(i);
  }
  std::vector<std::pair<size_t, std::u16string>> names;  // entry field offset -> string
  auto directory = [&](size_t entries, size_t named) {
    const size_t at = out.size();
    out.resize(at + 16 + 8 * entries, '\0');
    Put16(out, at + 12, static_cast<uint16_t>(named));
    Put16(out, at + 14, static_cast<uint16_t>(entries - named));
    return at;
  };
  auto set_id = [&](size_t field, const ResourceId& id) {
    if (id.is_number()) {
      Put32(out, field, id.number());
    } else {
      names.emplace_back(field, id.name());
    }
  };
  auto named_types = [&]() {
    size_t n = 0;
    for (const auto& type : types) n += resources[type.front().front()].type.is_number() ? 0 : 1;
    return n;
  };
  auto named_names = [&](const std::vector<std::vector<size_t>>& names_of_type) {
    size_t n = 0;
    for (const auto& name : names_of_type) n += resources[name.front()].name.is_number() ? 0 : 1;
    return n;
  };
  const size_t root_dir = directory(types.size(), named_types());
  for (size_t t = 0; t < types.size(); ++t) {
    set_id(root_dir + 16 + 8 * t, resources[types[t].front().front()].type);
    const size_t type_dir = directory(types[t].size(), named_names(types[t]));
    Put32(out, root_dir + 16 + 8 * t + 4, static_cast<uint32_t>(0x80000000 | (type_dir - base)));
    for (size_t n = 0; n < types[t].size(); ++n) {
      const auto& leaves = types[t][n];
      set_id(type_dir + 16 + 8 * n, resources[leaves.front()].name);
      const size_t name_dir = directory(leaves.size(), 0);
      Put32(out, type_dir + 16 + 8 * n + 4, static_cast<uint32_t>(0x80000000 | (name_dir - base)));
      for (size_t l = 0; l < leaves.size(); ++l) {
        const FixtureResource& r = resources[leaves[l]];
        const size_t entry = out.size();
        out.resize(entry + 16, '\0');
        Put32(out, entry, static_cast<uint32_t>(rva + data_at[leaves[l]]));
        Put32(out, entry + 4, static_cast<uint32_t>(r.data.size()));
        Put32(out, entry + 8, r.code_page);
        Put32(out, name_dir + 16 + 8 * l, r.language);
        Put32(out, name_dir + 16 + 8 * l + 4, static_cast<uint32_t>(entry - base));
      }
    }
  }
  for (const auto& [field, text] : names) {
    const size_t at = out.size();
    AppendLE16(out, static_cast<uint16_t>(text.size()));
    for (char16_t c : text) AppendLE16(out, c);
    Put32(out, field, static_cast<uint32_t>(0x80000000 | (at - base)));
  }
  return out;
}

}  // namespace pe_detail

// Offsets of header fields the tests read back.
struct PeLayout {
  size_t optional_header;
  size_t data_directories;
  size_t section_table;
  size_t sections;
};

inline PeLayout LayoutOf(const std::string& pe) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pe.data());
  const size_t header = LoadLE32(p + 0x3C) + 4;
  const size_t optional = header + 20;
  const bool plus = LoadLE16(p + optional) == 0x20B;
  return {optional, optional + (plus ? 112 : 96), optional + LoadLE16(p + header + 16),
          LoadLE16(p + header + 2)};
}

struct SectionHeader {
  std::string name;
  uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
};

inline std::vector<SectionHeader> SectionsOf(const std::string& pe) {
  const PeLayout l = LayoutOf(pe);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pe.data());
  std::vector<SectionHeader> sections;
  for (size_t i = 0; i < l.sections; ++i) {
    const uint8_t* s = p + l.section_table + 40 * i;
    std::string name(reinterpret_cast<const char*>(s), 8);
    name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
    sections.push_back({name, LoadLE32(s + 8), LoadLE32(s + 12), LoadLE32(s + 16), LoadLE32(s + 20),
                        LoadLE32(s + 36)});
  }
  return sections;
}

inline uint32_t DataDirectory(const std::string& pe, int index, bool size = false) {
  return LoadLE32(reinterpret_cast<const uint8_t*>(pe.data()) + LayoutOf(pe).data_directories +
                  8 * index + (size ? 4 : 0));
}

inline uint32_t OptionalField(const std::string& pe, size_t offset) {
  return LoadLE32(reinterpret_cast<const uint8_t*>(pe.data()) + LayoutOf(pe).optional_header +
                  offset);
}

// The base relocations the fixture's .reloc section holds: one block for the
// code page with two entries and a padding entry.
inline std::string FixtureRelocations() {
  std::string r;
  AppendLE32(r, 0x1000);
  AppendLE32(r, 16);
  AppendLE16(r, 0xA010);
  AppendLE16(r, 0xA020);
  AppendLE16(r, 0x0000);
  AppendLE16(r, 0x0000);
  return r;
}

// A PE image: headers, .text, .rsrc with `resources`, then the sections the
// options ask for, then the appended bytes.
inline std::string BuildPe(const std::vector<FixtureResource>& resources,
                           const PeFixtureOptions& options = {}) {
  using pe_detail::Align;
  using pe_detail::Put16;
  using pe_detail::Put32;
  constexpr size_t kFileAlign = 0x200, kSectionAlign = 0x1000;
  struct Section {
    std::string name;
    std::string data;
    uint32_t characteristics;
  };
  std::vector<Section> sections;
  sections.push_back({".text", std::string(0x180, '\xC3'), 0x60000020});
  const uint32_t rsrc_rva = 0x2000;
  size_t root = 0;
  sections.push_back({".rsrc", pe_detail::ResourceSection(resources, rsrc_rva, &root), 0x40000040});
  if (!options.section_after_resources.empty()) {
    sections.push_back({options.section_after_resources, std::string(0x40, '\x5A'), 0xC0000040});
  }
  if (options.relocations) sections.push_back({".reloc", FixtureRelocations(), 0x42000040});

  const size_t optional_size = options.pe32_plus ? 240 : 224;
  const size_t header_bytes = 0x80 + 4 + 20 + optional_size + 40 * sections.size();
  const size_t headers = Align(header_bytes, kFileAlign);
  std::string pe(headers, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32(pe, 0x3C, 0x80);
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  const size_t fh = 0x84;
  Put16(pe, fh, options.pe32_plus ? 0x8664 : 0x14C);
  Put16(pe, fh + 2, static_cast<uint16_t>(sections.size()));
  Put16(pe, fh + 16, static_cast<uint16_t>(optional_size));
  Put16(pe, fh + 18, options.pe32_plus ? 0x22 : 0x102);
  const size_t oh = fh + 20;
  Put16(pe, oh, options.pe32_plus ? 0x20B : 0x10B);
  Put32(pe, oh + 16, 0x1000);  // entry point
  Put32(pe, oh + 32, kSectionAlign);
  Put32(pe, oh + 36, kFileAlign);
  Put16(pe, oh + 40, 6);  // operating system version 6.0
  Put16(pe, oh + 48, 6);  // subsystem version 6.0
  Put32(pe, oh + 60, static_cast<uint32_t>(headers));
  Put16(pe, oh + 68, 3);  // console
  const size_t count_field = options.pe32_plus ? 108 : 92;
  Put32(pe, oh + count_field, 16);
  const size_t dirs = oh + count_field + 4;

  uint32_t rva = 0x1000;
  uint32_t initialized = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    const size_t at = oh + optional_size + 40 * i;
    pe.replace(at, s.name.size(), s.name);
    const size_t raw = Align(s.data.size(), kFileAlign);
    Put32(pe, at + 8, static_cast<uint32_t>(s.data.size()));
    Put32(pe, at + 12, rva);
    Put32(pe, at + 16, static_cast<uint32_t>(raw));
    Put32(pe, at + 20, static_cast<uint32_t>(pe.size()));
    Put32(pe, at + 36, s.characteristics);
    if (s.name == ".rsrc") {
      Put32(pe, dirs + 8 * 2, static_cast<uint32_t>(rva + root));
      Put32(pe, dirs + 8 * 2 + 4, static_cast<uint32_t>(s.data.size() - root));
    }
    if (s.name == ".reloc") {
      Put32(pe, dirs + 8 * 5, rva);
      Put32(pe, dirs + 8 * 5 + 4, static_cast<uint32_t>(s.data.size()));
    }
    if (s.characteristics & 0x40) initialized += static_cast<uint32_t>(raw);
    pe += s.data;
    pe.resize(pe.size() + raw - s.data.size(), '\0');
    rva += static_cast<uint32_t>(Align(s.data.size(), kSectionAlign));
  }
  Put32(pe, oh + 4, 0x200);  // size of code
  Put32(pe, oh + 8, initialized);
  Put32(pe, oh + 56, rva);  // size of image
  pe += options.appended;
  if (options.checksum) Put32(pe, oh + 64, PeChecksum(pe));
  return pe;
}

// An .ico file with the given images, laid out in order after the directory.
inline std::string BuildIco(const std::vector<std::string>& images) {
  std::string ico;
  AppendLE16(ico, 0);
  AppendLE16(ico, 1);
  AppendLE16(ico, static_cast<uint16_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const uint8_t side = static_cast<uint8_t>(16 * (i + 1));
    ico += static_cast<char>(side);
    ico += static_cast<char>(side);
    ico += '\0';
    ico += '\0';
    AppendLE16(ico, 1);
    AppendLE16(ico, 32);
    AppendLE32(ico, static_cast<uint32_t>(images[i].size()));
    AppendLE32(ico, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) ico += image;
  return ico;
}

// An RT_GROUP_ICON resource listing the given icon identifiers.
inline std::string BuildIconGroup(const std::vector<uint16_t>& ids, uint16_t type = 1) {
  std::string group;
  AppendLE16(group, 0);
  AppendLE16(group, type);
  AppendLE16(group, static_cast<uint16_t>(ids.size()));
  for (uint16_t id : ids) {
    group += std::string("\x20\x20\x00\x00", 4);
    AppendLE16(group, 1);
    AppendLE16(group, 32);
    AppendLE32(group, 1000);
    AppendLE16(group, id);
  }
  return group;
}

// One block of a version resource, from its parts; `text` values count their
// length in characters.
inline std::string VersionBlock(const std::u16string& key, const std::string& value, bool text,
                                const std::vector<std::string>& children) {
  std::string b(6, '\0');
  for (char16_t c : key) AppendLE16(b, c);
  AppendLE16(b, 0);
  b.resize(pe_detail::Align(b.size(), 4), '\0');
  b += value;
  for (const auto& child : children) {
    b.resize(pe_detail::Align(b.size(), 4), '\0');
    b += child;
  }
  pe_detail::Put16(b, 0, static_cast<uint16_t>(b.size()));
  pe_detail::Put16(b, 2, static_cast<uint16_t>(text ? value.size() / 2 : value.size()));
  pe_detail::Put16(b, 4, text ? 1 : 0);
  return b;
}

inline std::string Utf16Value(const std::u16string& text) {
  std::string v;
  for (char16_t c : text) AppendLE16(v, c);
  AppendLE16(v, 0);
  return v;
}

struct VersionTable {
  std::u16string name;  // such as u"040904E4"
  std::vector<std::pair<std::u16string, std::u16string>> values;
};

// A VS_VERSIONINFO resource with a fixed part of recognisable bytes.
inline std::string BuildVersionResource(
    const std::vector<VersionTable>& tables,
    const std::vector<std::pair<uint16_t, uint16_t>>& translations) {
  std::string fixed;
  AppendLE32(fixed, 0xFEEF04BD);
  AppendLE32(fixed, 0x00010000);
  for (int i = 0; i < 11; ++i) AppendLE32(fixed, 0x01020304u * (i + 1));
  std::vector<std::string> string_tables;
  for (const auto& table : tables) {
    std::vector<std::string> values;
    for (const auto& [key, value] : table.values) {
      values.push_back(VersionBlock(key, Utf16Value(value), true, {}));
    }
    string_tables.push_back(VersionBlock(table.name, "", true, values));
  }
  std::vector<std::string> children = {VersionBlock(u"StringFileInfo", "", true, string_tables)};
  if (!translations.empty()) {
    std::string pairs;
    for (const auto& [language, code_page] : translations) {
      AppendLE16(pairs, language);
      AppendLE16(pairs, code_page);
    }
    children.push_back(
        VersionBlock(u"VarFileInfo", "", true, {VersionBlock(u"Translation", pairs, false, {})}));
  }
  return VersionBlock(u"VS_VERSION_INFO", fixed, false, children);
}

// The runtime's template: nine values of 255 blanks, the two versions "1.0.0.0".
inline std::string TemplateVersionResource() {
  const std::u16string blanks(255, u' ');
  VersionTable table{u"040904E4",
                     {{u"CompanyName", blanks},
                      {u"FileDescription", blanks},
                      {u"FileVersion", u"1.0.0.0"},
                      {u"InternalName", blanks},
                      {u"LegalCopyright", blanks},
                      {u"LegalTrademarks", blanks},
                      {u"OriginalFilename", blanks},
                      {u"ProgramID", blanks},
                      {u"ProductName", blanks},
                      {u"ProductVersion", u"1.0.0.0"},
                      {u"Comments", blanks}}};
  return BuildVersionResource({table}, {{0x0409, 0x04E4}});
}

}  // namespace lumo::testing
