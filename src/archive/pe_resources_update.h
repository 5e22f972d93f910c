// ResourceUpdate: the session the icon and version-information edits of a
// Windows executable (pe_icon_group.h, pe_version_info.h) are written over
// once, shaped like the system's resource-update functions (begin, read the
// current resources, update one resource at a time, end keeping or
// discarding the updates).
//
// Two sessions exist. The portable one works on every platform through
// PeResourceEditor; the system one goes through the system's resource-update
// functions (port/os/os_resource_update.h), which only Windows has. Both leave
// the executable as it was when anything fails: they change a copy and put it
// in the executable's place only at the end. The edits share the messages
// below; a failure's message names the executable, the step that failed (by
// the system call it stands for, such as "FindResource failed (1)") and the
// reason.
//
// Stateless functions; a session belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// "<context><step>: <reason of cause>", keeping the kind of the failure.
Status UpdateStepFailed(const std::string& context, const char* step, const Status& cause);

}  // namespace lumo
