// The system's resource-update functions over one executable, as a session: begin, read the
// current resources, update one resource at a time, end keeping or discarding the updates.
// Windows has such functions (BeginUpdateResourceW, UpdateResourceW, EndUpdateResourceW, and the
// executable loaded as a data file to read what it holds); other systems have none, and a
// session cannot be opened there. The archive's icon and version edits run over this session as
// over their own portable one (archive/pe_resources_update.h).
//
// A session changes a copy of the executable and puts it in the executable's place only at the
// end, so a failure leaves the executable as it was. A session belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/status.h"

namespace lumo::os {

// A resource type or name as the system takes it: a 16-bit number or a string of UTF-16 units.
struct ResourceKey {
  bool is_number = true;
  uint16_t number = 0;
  std::u16string name;
};

// Which call of a failed Find() failed.
enum class ResourceFindStep { kFindResource, kLoadResource, kLockResource };

class SystemResourceUpdate {
 public:
  // A session destroyed before End() discards its updates.
  virtual ~SystemResourceUpdate() = default;

  // Starts the update on a copy of the executable (BeginUpdateResource).
  virtual Status Begin() = 0;
  // Opens the executable to read its current resources (LoadLibraryEx as a data file).
  virtual Status Open() = 0;
  // The bytes of a resource as the executable holds it before any update, in the language the
  // system gives without being asked for one. A missing resource is NotFound. Needs Open().
  virtual Status Find(const ResourceKey& type, const ResourceKey& name, std::string* data,
                      ResourceFindStep* failed_step) = 0;
  // The first language in which the executable holds the resource before any update; 0 when it
  // holds none. Needs Open().
  virtual Status Language(const ResourceKey& type, const ResourceKey& name, uint16_t* language) = 0;
  // Writes the resource, or deletes it when `data` is null. Needs Begin().
  virtual Status Update(const ResourceKey& type, const ResourceKey& name, uint16_t language,
                        const std::string* data) = 0;
  // Ends the update: with `discard` the executable stays as it was, otherwise the updated copy
  // replaces it in one step.
  virtual Status End(bool discard) = 0;
};

// A session over the executable at `exe_path`. Fails with NotSupported "Only supported on
// Windows NT and above" where the system has no resource-update functions.
Status OpenSystemResourceUpdate(const std::string& exe_path,
                                std::unique_ptr<SystemResourceUpdate>* session);

}  // namespace lumo::os
