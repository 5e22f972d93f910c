// PeResourceEditor: reads and rewrites the resources of a Windows executable
// (PE32 or PE32+) without the Windows API, so that the packager can give a
// runtime its own icon and version information on any platform.
//
// Load() decodes the headers (DecodePeImage) and parses the resource tree of
// a whole file held in memory; Set() and Remove() change the tree; Save() gives back the file with
// a new resource section. The tree is laid out again from scratch; when it no
// longer fits, the resource section grows and the sections after it move, as
// long as nothing refers to them but the base-relocation entry of the data
// directory (the .reloc section a linker puts there). Save() fixes the
// headers: section sizes and positions, the image size, the size of
// initialized data, the resource and base-relocation entries of the data
// directory, and the checksum (recomputed when the file had one). Bytes after
// the image, such as an appended archive, follow the new image end unchanged,
// so an archive still begins exactly there. A signed file is refused: any
// change would break its signature, which belongs after the archive anyway.
//
// The editor owns its copy of the file. Not thread-safe; one thread per object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pe_image.h"
#include "util/status.h"

namespace lumo {

// A resource type or name: a 16-bit number or a string of UTF-16 units.
class ResourceId {
 public:
  ResourceId() = default;
  static ResourceId Number(uint16_t number);
  static ResourceId Name(std::u16string name);
  // `name` in ASCII, such as "MAINICON".
  static ResourceId Name(std::string_view name);

  bool is_number() const { return is_number_; }
  uint16_t number() const { return number_; }
  const std::u16string& name() const { return name_; }
  // "#14" for a number, the name as UTF-8 otherwise: for messages.
  std::string ToString() const;

  // The order of a resource directory: names first, by their UTF-16 units,
  // then numbers in ascending order.
  friend bool operator<(const ResourceId& a, const ResourceId& b);
  friend bool operator==(const ResourceId& a, const ResourceId& b) {
    return a.is_number_ == b.is_number_ && a.number_ == b.number_ && a.name_ == b.name_;
  }
  friend bool operator!=(const ResourceId& a, const ResourceId& b) { return !(a == b); }

 private:
  bool is_number_ = true;
  uint16_t number_ = 0;
  std::u16string name_;
};

// Resource types and languages the editor's users name.
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kLanguageNeutral = 0;
inline constexpr uint16_t kLanguageEnglishUs = 1033;

// One leaf of the resource tree.
struct PeResource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t code_page = 0;
  std::string data;
};

class PeResourceEditor {
 public:
  // Takes the whole file. Fails with Corruption when it is no PE image or its
  // headers or resource tree point outside the file.
  Status Load(std::string file);

  // Every resource, in the order of the tree: by type, name, then language.
  const std::vector<PeResource>& resources() const { return resources_; }
  const PeResource* Find(const ResourceId& type, const ResourceId& name, uint16_t language) const;
  // The languages in which the file holds type/name, in the tree's order.
  std::vector<uint16_t> Languages(const ResourceId& type, const ResourceId& name) const;
  // The resource a reader gets when it asks for no particular language: the
  // neutral one, else US English, else the first; nullptr when there is none.
  const PeResource* FindAnyLanguage(const ResourceId& type, const ResourceId& name) const;

  // Adds the resource, or replaces the data of the one with the same type,
  // name and language (keeping its code page).
  void Set(const ResourceId& type, const ResourceId& name, uint16_t language, std::string data);
  // Removes the resource; false when there was none.
  bool Remove(const ResourceId& type, const ResourceId& name, uint16_t language);

  // The file with the current resources. Fails, and gives nothing, when the
  // file is signed or the resource section cannot grow (see above).
  Status Save(std::string* file) const;

 private:
  Status ParseTree();

  std::string file_;
  PeImage image_;
  int resource_section_ = -1;
  std::vector<PeResource> resources_;
};

// The resources of an executable file, as Load() reads them.
Status ReadPeResources(std::string_view file, std::vector<PeResource>* resources);

// The PE checksum of `file`: its 16-bit words summed with end-around carry,
// the checksum field read as zero, plus the file's length.
uint32_t PeChecksum(std::string_view file);

}  // namespace lumo
