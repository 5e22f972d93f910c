#include "archive/pe_resources_update.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "port/os/os_files.h"
#include "util/ascii.h"
#include "util/atomic_file.h"
#include "util/bytes.h"
#include "util/stream.h"
#include "util/utf8.h"
#include "util/utf8_path.h"

namespace fs = std::filesystem;

namespace lumo {
namespace {

// The same kind of failure as `cause`, with a new message.
Status Reword(const Status& cause, const std::string& message) {
  switch (cause.code()) {
    case Status::Code::kNotFound:
      return Status::NotFound(message);
    case Status::Code::kCorruption:
      return Status::Corruption(message);
    case Status::Code::kInvalidArgument:
      return Status::InvalidArgument(message);
    case Status::Code::kNotSupported:
      return Status::NotSupported(message);
    default:
      return Status::IOError(message);
  }
}

// "<context><step>: <reason>", keeping the kind of the failure.
Status StepFailed(const std::string& context, const char* step, const Status& cause) {
  std::string message = context + step;
  if (!cause.message().empty()) message += ": " + cause.message();
  return Reword(cause, message);
}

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

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One block of a version resource: a header (length, value length, type),
// a key, a value, and child blocks; every part aligned to 32 bits from the
// start of the resource.
struct VersionBlock {
  size_t end = 0;
  uint16_t value_length = 0;
  uint16_t type = 0;  // 1: the value is text, its length counted in characters
  std::u16string key;
  size_t value = 0;
  size_t value_bytes = 0;
  size_t children = 0;
};

bool ParseBlock(std::string_view r, size_t start, size_t limit, VersionBlock* b) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(r.data());
  if (start + 6 > limit) return false;
  const size_t length = LoadLE16(p + start);
  if (length < 6 || start + length > limit) return false;
  b->end = start + length;
  b->value_length = LoadLE16(p + start + 2);
  b->type = LoadLE16(p + start + 4);
  b->key.clear();
  size_t at = start + 6;
  for (;; at += 2) {
    if (at + 2 > b->end) return false;
    const char16_t c = LoadLE16(p + at);
    if (c == 0) break;
    b->key.push_back(c);
  }
  b->value = std::min(Align4(at + 2), b->end);
  b->value_bytes = b->type == 1 ? size_t{b->value_length} * 2 : b->value_length;
  // Some compilers count a text value's length in bytes: its block bounds it.
  if (b->type == 1) b->value_bytes = std::min(b->value_bytes, (b->end - b->value) & ~size_t{1});
  if (b->value + b->value_bytes > b->end) return false;
  b->children = std::min(Align4(b->value + b->value_bytes), b->end);
  return true;
}

// Calls visit(child) for each child of `parent`; false when one is damaged.
template <typename Visit>
bool ForEachChild(std::string_view r, const VersionBlock& parent, Visit visit) {
  for (size_t at = parent.children; at + 6 <= parent.end;) {
    VersionBlock child;
    if (!ParseBlock(r, at, parent.end, &child)) return false;
    visit(child);
    at = Align4(child.end);
  }
  return true;
}

std::string Hex4(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[i] = kDigits[v & 0xF];
  return s;
}

// The parsed shape of a version resource: its string tables and their values.
struct VersionLayout {
  struct Value {
    std::u16string key;
    size_t offset = 0;  // of the value's first character
    size_t space = 0;   // in characters
  };
  struct Table {
    std::u16string key;
    std::vector<Value> values;
  };
  std::vector<Table> tables;
  std::vector<std::pair<uint16_t, uint16_t>> translations;
};

Status ParseVersion(std::string_view r, VersionLayout* layout) {
  VersionBlock root;
  if (!ParseBlock(r, 0, r.size(), &root)) {
    return Status::Corruption("its version information is damaged");
  }
  bool ok = true;
  ok = ForEachChild(
           r, root,
           [&](const VersionBlock& section) {
             if (EqualsIgnoringAsciiCase(section.key, u"StringFileInfo")) {
               ok = ok && ForEachChild(r, section, [&](const VersionBlock& table) {
                      VersionLayout::Table t;
                      t.key = table.key;
                      ok = ok && ForEachChild(r, table, [&](const VersionBlock& value) {
                             const size_t space = value.value_bytes / 2;
                             t.values.push_back({value.key, value.value, space});
                           });
                      layout->tables.push_back(std::move(t));
                    });
             } else if (EqualsIgnoringAsciiCase(section.key, u"VarFileInfo")) {
               ok = ok && ForEachChild(r, section, [&](const VersionBlock& var) {
                      if (!EqualsIgnoringAsciiCase(var.key, u"Translation")) return;
                      const uint8_t* p = reinterpret_cast<const uint8_t*>(r.data()) + var.value;
                      for (size_t i = 0; i + 4 <= var.value_bytes; i += 4) {
                        layout->translations.emplace_back(LoadLE16(p + i), LoadLE16(p + i + 2));
                      }
                    });
             }
           }) &&
       ok;
  if (!ok) return Status::Corruption("its version information is damaged");
  return Status::Ok();
}

}  // namespace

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

// ---- Icons ----------------------------------------------------------------

std::string IconFileProblem(std::string_view icon) {
  if (icon.size() < 6) return "it is shorter than an icon file's 6-byte header";
  if (icon[0] == 'M' && icon[1] == 'Z') return "it is an executable, not an icon file";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(icon.data());
  const size_t count = LoadLE16(p + 4);
  if (count == 0) return "it holds no images";
  if (6 + 16 * count > icon.size()) {
    return "its directory of " + std::to_string(count) + " images is cut short";
  }
  for (size_t i = 0; i < count; ++i) {
    const uint64_t size = LoadLE32(p + 6 + 16 * i + 8);
    const uint64_t offset = LoadLE32(p + 6 + 16 * i + 12);
    if (offset + size > 0xFFFFFFFF) {
      return "the offset and size of image " + std::to_string(i + 1) + " overflow 32 bits";
    }
    if (offset + size > icon.size()) {
      return "image " + std::to_string(i + 1) + " lies beyond the end of the file";
    }
  }
  if (kFirstIconId + count - 1 > 0xFFFF) return "it holds more images than icon identifiers exist";
  return {};
}

std::string BuildIconGroup(std::string_view old_group, std::string_view icon) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(icon.data());
  const uint16_t count = LoadLE16(p + 4);
  std::string group(old_group.substr(0, 4));
  AppendLE16(group, count);
  for (uint16_t i = 0; i < count; ++i) {
    group.append(icon.substr(6 + 16 * size_t{i}, 12));
    AppendLE16(group, static_cast<uint16_t>(kFirstIconId + i));
  }
  return group;
}

Status ChangeIcon(ResourceUpdate& update, const std::string& exe_path,
                  const std::string& ico_path) {
  const std::string context = "Cannot change the icon of " + exe_path + ": ";
  const int64_t icon_size = os::FileSizeOf(ico_path);
  if (icon_size < 0) return Status::NotFound(context + "Icon file not found: " + ico_path);
  if (icon_size > static_cast<int64_t>(kMaxIconFileSize)) {
    return Status::InvalidArgument(context + "Icon file is too large: " + ico_path + " has " +
                                   std::to_string(icon_size) + " bytes, at most " +
                                   std::to_string(kMaxIconFileSize) + " are allowed");
  }
  std::string icon;
  Status st = ReadFileToString(ico_path, &icon);
  if (!st.ok()) return Status::IOError(context + st.message());
  const std::string problem = IconFileProblem(icon);
  if (!problem.empty()) {
    return Status::InvalidArgument(context + "Icon file is invalid: " + ico_path + ": " + problem);
  }

  st = update.Begin();
  if (!st.ok()) return StepFailed(context, "BeginUpdateResource failed (1)", st);
  st = update.Open();
  if (!st.ok()) return StepFailed(context, "LoadLibraryEx failed (1)", st);
  const ResourceId group_type = ResourceId::Number(kRtGroupIcon);
  const ResourceId icon_type = ResourceId::Number(kRtIcon);
  const ResourceId main_icon = ResourceId::Name(kMainIconName);
  std::string old_group;
  ResourceUpdate::FindStep step;
  st = update.Find(group_type, main_icon, &old_group, &step);
  if (!st.ok()) {
    const char* label = step == ResourceUpdate::FindStep::kLoadResource ? "LoadResource failed (1)"
                        : step == ResourceUpdate::FindStep::kLockResource
                            ? "LockResource failed (1)"
                            : "FindResource failed (1)";
    return StepFailed(context, label, st);
  }
  const uint8_t* g = reinterpret_cast<const uint8_t*>(old_group.data());
  if (old_group.size() < 6 || old_group.size() < 6 + 14 * size_t{LoadLE16(g + 4)}) {
    update.End(true);
    return Status::Corruption(context + "its icon group " + kMainIconName + " is damaged");
  }

  // Steps that change the executable: on a failure every update is discarded.
  auto apply = [&]() -> Status {
    uint16_t language = 0;
    Status s = update.Language(group_type, main_icon, &language);
    if (!s.ok()) return StepFailed(context, "GetResourceLanguage failed (1)", s);
    s = update.Update(group_type, main_icon, language, nullptr);
    if (!s.ok()) return StepFailed(context, "UpdateResource failed (1)", s);
    const size_t old_count = LoadLE16(g + 4);
    for (size_t i = 0; i < old_count; ++i) {
      const ResourceId old_icon = ResourceId::Number(LoadLE16(g + 6 + 14 * i + 12));
      s = update.Language(icon_type, old_icon, &language);
      if (!s.ok()) return StepFailed(context, "GetResourceLanguage failed (2)", s);
      s = update.Update(icon_type, old_icon, language, nullptr);
      if (!s.ok()) return StepFailed(context, "UpdateResource failed (2)", s);
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(icon.data());
    const uint16_t count = LoadLE16(p + 4);
    for (uint16_t i = 0; i < count; ++i) {
      const std::string image =
          icon.substr(LoadLE32(p + 6 + 16 * i + 12), LoadLE32(p + 6 + 16 * i + 8));
      s = update.Update(icon_type, ResourceId::Number(static_cast<uint16_t>(kFirstIconId + i)),
                        kLanguageEnglishUs, &image);
      if (!s.ok()) return StepFailed(context, "UpdateResource failed (3)", s);
    }
    const std::string group = BuildIconGroup(old_group, icon);
    s = update.Update(group_type, main_icon, kLanguageEnglishUs, &group);
    if (!s.ok()) return StepFailed(context, "UpdateResource failed (4)", s);
    return Status::Ok();
  };
  st = apply();
  if (!st.ok()) {
    update.End(true);
    return st;
  }
  st = update.End(false);
  if (!st.ok()) return StepFailed(context, "EndUpdateResource failed", st);
  return Status::Ok();
}

// ---- Version information ----------------------------------------------------

int VersionInfoKeyIndex(std::string_view key) {
  const std::u16string wide(key.begin(), key.end());
  for (size_t i = 0; i < kVersionInfoKeys.size(); ++i) {
    const std::u16string candidate(kVersionInfoKeys[i].begin(), kVersionInfoKeys[i].end());
    if (EqualsIgnoringAsciiCase(wide, candidate)) return static_cast<int>(i);
  }
  return -1;
}

Status ReadVersionStrings(std::string_view resource, std::vector<VersionString>* strings,
                          std::vector<std::pair<uint16_t, uint16_t>>* translations) {
  VersionLayout layout;
  LUMO_RETURN_IF_ERROR(ParseVersion(resource, &layout));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(resource.data());
  strings->clear();
  for (const auto& table : layout.tables) {
    for (const auto& value : table.values) {
      std::u16string text;
      for (size_t i = 0; i < value.space; ++i) {
        const char16_t c = LoadLE16(p + value.offset + 2 * i);
        if (c == 0) break;
        text.push_back(c);
      }
      strings->push_back(
          {Utf16ToUtf8(table.key), Utf16ToUtf8(value.key), Utf16ToUtf8(text), value.space});
    }
  }
  if (translations) *translations = layout.translations;
  return Status::Ok();
}

Status FillVersionValues(std::string* resource, const VersionValues& values) {
  VersionLayout layout;
  LUMO_RETURN_IF_ERROR(ParseVersion(*resource, &layout));
  std::vector<const VersionLayout::Table*> tables;
  for (const auto& [language, code_page] : layout.translations) {
    const std::string name = Hex4(language) + Hex4(code_page);
    for (const auto& table : layout.tables) {
      if (EqualsIgnoringAsciiCase(table.key, std::u16string(name.begin(), name.end()))) {
        tables.push_back(&table);
        break;
      }
    }
  }
  // Without a translation table no reader can name a table; fill them all.
  if (layout.translations.empty()) {
    for (const auto& table : layout.tables) tables.push_back(&table);
  }

  struct Write {
    size_t offset;
    size_t space;
    std::u16string text;
  };
  std::vector<Write> writes;
  for (const VersionLayout::Table* table : tables) {
    for (size_t k = 0; k < kVersionInfoKeys.size(); ++k) {
      if (!values[k]) continue;
      const std::u16string key(kVersionInfoKeys[k].begin(), kVersionInfoKeys[k].end());
      for (const auto& value : table->values) {
        if (!EqualsIgnoringAsciiCase(value.key, key)) continue;
        std::u16string text = Utf8ToUtf16(*values[k]);
        const size_t room = value.space == 0 ? 0 : value.space - 1;
        if (text.size() > room) {
          return Status::InvalidArgument(
              "the value of " + std::string(kVersionInfoKeys[k]) + " is " +
              std::to_string(text.size()) +
              " characters long, but the version information reserves room for " +
              std::to_string(room) + " in table " + Utf16ToUtf8(table->key));
        }
        writes.push_back({value.offset, value.space, std::move(text)});
        break;
      }
    }
  }
  for (const Write& w : writes) {
    for (size_t i = 0; i < w.space; ++i) {
      const char16_t c = i < w.text.size() ? w.text[i] : u'\0';
      (*resource)[w.offset + 2 * i] = static_cast<char>(c & 0xFF);
      (*resource)[w.offset + 2 * i + 1] = static_cast<char>(c >> 8);
    }
  }
  return Status::Ok();
}

Status UpdateVersion(ResourceUpdate& update, const std::string& exe_path,
                     const VersionValues& values) {
  const std::string context = "Cannot update the version information of " + exe_path + ": ";
  if (os::FileSizeOf(exe_path) < 0) return Status::NotFound(context + "the file does not exist");
  Status st = update.Open();
  if (!st.ok()) return Reword(st, context + "it cannot be read: " + st.message());
  std::string resource;
  ResourceUpdate::FindStep step;
  st = update.Find(ResourceId::Number(kRtVersion), ResourceId::Number(1), &resource, &step);
  if (!st.ok()) {
    if (st.code() == Status::Code::kNotFound) {
      return Status::NotFound(context + "it has no version information");
    }
    return Reword(st, context + "its version information cannot be read: " + st.message());
  }
  st = FillVersionValues(&resource, values);
  if (!st.ok()) return Reword(st, context + st.message());

  st = update.Begin();
  if (!st.ok()) return StepFailed(context, "BeginUpdateResource failed", st);
  st = update.Update(ResourceId::Number(kRtVersion), ResourceId::Number(1), kLanguageNeutral,
                     &resource);
  if (!st.ok()) {
    update.End(true);
    return StepFailed(context, "UpdateResource failed", st);
  }
  st = update.End(false);
  if (!st.ok()) return StepFailed(context, "EndUpdateResource failed", st);
  return Status::Ok();
}

}  // namespace lumo
