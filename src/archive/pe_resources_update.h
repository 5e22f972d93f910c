// The icon and version-information edits of a Windows executable, written
// once over ResourceUpdate: a session shaped like the system's
// resource-update functions (begin, read the current resources, update one
// resource at a time, end keeping or discarding the updates).
//
// Two sessions exist. The portable one works on every platform through
// PeResourceEditor; the system one goes through the system's resource-update
// functions (port/os/os_resource_update.h), which only Windows has. Both leave
// the executable as it was when anything fails: they change a copy and put it
// in the executable's place only at the end. Both share the checks and
// messages below; a failure's message names the executable, the step that
// failed (by the system call it stands for, such as "FindResource failed
// (1)") and the reason.
//
// Stateless functions; a session belongs to one thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pe_resources.h"
#include "port/os/os_resource_update.h"
#include "util/status.h"

namespace lumo {

// Which session ChangeExeIcon and UpdateExeInfo use.
enum class ResourceWriter {
  kPortable,  // our own editor, on every platform
  kSystem,    // the system's resource-update functions; Windows only
};

class ResourceUpdate {
 public:
  // A session destroyed before End() discards its updates.
  virtual ~ResourceUpdate() = default;

  // Starts the update (BeginUpdateResource).
  virtual Status Begin() = 0;
  // Opens the executable to read its current resources (LoadLibraryEx as a data file).
  virtual Status Open() = 0;

  // Which call of a failed Find() failed.
  using FindStep = os::ResourceFindStep;
  // The bytes of a resource as the executable holds it before any update, in
  // the language a reader gets without asking for one (the neutral one
  // first). Needs Open().
  virtual Status Find(const ResourceId& type, const ResourceId& name, std::string* data,
                      FindStep* failed_step) = 0;
  // The first language in which the executable holds the resource before any
  // update; 0 when it holds none. Needs Open().
  virtual Status Language(const ResourceId& type, const ResourceId& name, uint16_t* language) = 0;
  // Writes the resource, or deletes it when `data` is null. Needs Begin().
  virtual Status Update(const ResourceId& type, const ResourceId& name, uint16_t language,
                        const std::string* data) = 0;
  // Ends the update: with `discard` the executable stays as it was, otherwise
  // it is replaced by the updated copy in one step.
  virtual Status End(bool discard) = 0;
};

// A session for the executable at `exe_path`. kSystem fails where the
// system has no resource-update functions (outside Windows) with "Only
// supported on Windows NT and above".
Status CreateResourceUpdate(ResourceWriter writer, const std::string& exe_path,
                            std::unique_ptr<ResourceUpdate>* update);

// ---- Icons ----------------------------------------------------------------

inline constexpr size_t kMaxIconFileSize = 1048576;
inline constexpr uint16_t kFirstIconId = 100;
inline constexpr char kMainIconName[] = "MAINICON";

// Why an icon file cannot be used, or an empty string when it can: shorter
// than its 6-byte header, an executable ("MZ"), a directory cut short, an
// image whose offset and size overflow 32 bits or pass the end of the file,
// or no image at all.
std::string IconFileProblem(std::string_view icon_file);

// The new RT_GROUP_ICON data: reserved and type from `old_group`, the image
// count and each image's first 12 directory bytes from the (usable) icon
// file, then the identifier kFirstIconId + i.
std::string BuildIconGroup(std::string_view old_group, std::string_view icon_file);

// Replaces the icon group MAINICON and the icons it lists with the images of
// the .ico file at `ico_path`: image i becomes RT_ICON kFirstIconId + i, the
// new group MAINICON lists them, both in US English (1033).
Status ChangeIcon(ResourceUpdate& update, const std::string& exe_path, const std::string& ico_path);

// ---- Version information ----------------------------------------------------

// The string values UpdateExeInfo writes, in the order it writes them.
inline constexpr std::array<std::string_view, 11> kVersionInfoKeys = {
    "CompanyName",    "FileDescription", "FileVersion",      "InternalName",
    "LegalCopyright", "LegalTrademarks", "OriginalFileName", "ProgramID",
    "ProductName",    "ProductVersion",  "Comments"};

// A new value per key of kVersionInfoKeys; a key without one keeps its value.
using VersionValues = std::array<std::optional<std::string>, kVersionInfoKeys.size()>;

// The index of `key` in kVersionInfoKeys, regardless of letter case; -1 when
// it is none of them.
int VersionInfoKeyIndex(std::string_view key);

// One string value of a version resource.
struct VersionString {
  std::string table;  // "040904E4": language and code page
  std::string key;
  std::string value;  // up to its first zero, as UTF-8
  size_t space = 0;   // characters reserved, the terminating zero included
};

// Every string value of a version resource (VS_VERSIONINFO), table by table,
// and its translation table (language and code page pairs).
Status ReadVersionStrings(std::string_view resource, std::vector<VersionString>* strings,
                          std::vector<std::pair<uint16_t, uint16_t>>* translations = nullptr);

// Overwrites the given values in place, in every string table that the
// translation table names (every table when it names none): each value's
// whole space is cleared and the new value written with its terminating zero.
// The fixed part (the numeric versions) is left alone. Fails, changing
// nothing, when a value needs more room than the resource reserves for it.
Status FillVersionValues(std::string* resource, const VersionValues& values);

// Reads the executable's version information, fills in `values` and writes
// it back as RT_VERSION 1 in the neutral language, beside the resource it was
// read from.
Status UpdateVersion(ResourceUpdate& update, const std::string& exe_path,
                     const VersionValues& values);

}  // namespace lumo
