#include "archive/pe_resources_update.h"

#include "util/atomic_file.h"
#include "util/stream.h"

namespace lumo {
namespace {

// The session over PeResourceEditor: reads the whole file once, answers
// reads from the resources as loaded, applies updates to a second copy, and
// writes that copy at the end.
class PortableResourceUpdate : public ResourceUpdate {
 public:
  explicit PortableResourceUpdate(std::string path) : path_(std::move(path)) {}

  Status Begin() override {
    LUMO_RETURN_IF_ERROR(Load());
    begun_ = true;
    return Status::Ok();
  }
  Status Open() override { return Load(); }

  Status Find(const ResourceId& type, const ResourceId& name, std::string* data,
              FindStep* failed_step) override {
    *failed_step = FindStep::kFindResource;
    if (!loaded_) return Status::IOError("the executable is not open");
    const PeResource* r = original_.FindAnyLanguage(type, name);
    if (!r) {
      return Status::NotFound("it has no resource " + name.ToString() + " of type " +
                              type.ToString());
    }
    *data = r->data;
    return Status::Ok();
  }

  Status Language(const ResourceId& type, const ResourceId& name, uint16_t* language) override {
    if (!loaded_) return Status::IOError("the executable is not open");
    const std::vector<uint16_t> languages = original_.Languages(type, name);
    *language = languages.empty() ? 0 : languages.front();
    return Status::Ok();
  }

  Status Update(const ResourceId& type, const ResourceId& name, uint16_t language,
                const std::string* data) override {
    if (!begun_) return Status::IOError("the update has not begun");
    if (data) {
      edited_.Set(type, name, language, *data);
    } else {
      edited_.Remove(type, name, language);  // deleting what is not there changes nothing
    }
    return Status::Ok();
  }

  Status End(bool discard) override {
    if (!begun_) return Status::IOError("the update has not begun");
    begun_ = false;
    if (discard) return Status::Ok();
    std::string bytes;
    LUMO_RETURN_IF_ERROR(edited_.Save(&bytes));
    return WriteFileAtomically(path_, bytes);
  }

 private:
  Status Load() {
    if (loaded_) return Status::Ok();
    std::string bytes;
    LUMO_RETURN_IF_ERROR(ReadFileToString(path_, &bytes));
    LUMO_RETURN_IF_ERROR(original_.Load(bytes));
    LUMO_RETURN_IF_ERROR(edited_.Load(std::move(bytes)));
    loaded_ = true;
    return Status::Ok();
  }

  std::string path_;
  PeResourceEditor original_;
  PeResourceEditor edited_;
  bool loaded_ = false;
  bool begun_ = false;
};

// The system's session (port/os) seen as a ResourceUpdate: resource identifiers become the
// system's keys; everything else passes through unchanged.
class SystemSession : public ResourceUpdate {
 public:
  explicit SystemSession(std::unique_ptr<os::SystemResourceUpdate> session)
      : session_(std::move(session)) {}

  Status Begin() override { return session_->Begin(); }
  Status Open() override { return session_->Open(); }
  Status Find(const ResourceId& type, const ResourceId& name, std::string* data,
              FindStep* failed_step) override {
    return session_->Find(Key(type), Key(name), data, failed_step);
  }
  Status Language(const ResourceId& type, const ResourceId& name, uint16_t* language) override {
    return session_->Language(Key(type), Key(name), language);
  }
  Status Update(const ResourceId& type, const ResourceId& name, uint16_t language,
                const std::string* data) override {
    return session_->Update(Key(type), Key(name), language, data);
  }
  Status End(bool discard) override { return session_->End(discard); }

 private:
  static os::ResourceKey Key(const ResourceId& id) {
    return {id.is_number(), id.number(), id.name()};
  }

  std::unique_ptr<os::SystemResourceUpdate> session_;
};

}  // namespace

Status UpdateStepFailed(const std::string& context, const char* step, const Status& cause) {
  std::string message = context + step;
  if (!cause.message().empty()) message += ": " + cause.message();
  return cause.WithMessage(std::move(message));
}

Status CreateResourceUpdate(ResourceWriter writer, const std::string& exe_path,
                            std::unique_ptr<ResourceUpdate>* update) {
  if (writer == ResourceWriter::kPortable) {
    *update = std::make_unique<PortableResourceUpdate>(exe_path);
    return Status::Ok();
  }
  std::unique_ptr<os::SystemResourceUpdate> session;
  LUMO_RETURN_IF_ERROR(os::OpenSystemResourceUpdate(exe_path, &session));
  *update = std::make_unique<SystemSession>(std::move(session));
  return Status::Ok();
}

}  // namespace lumo
