#include "archive/pe_version_info.h"

#include <algorithm>

#include "port/os/os_files.h"
#include "util/ascii.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace lumo {
namespace {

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
  if (!st.ok()) return st.WithMessage(context + "it cannot be read: " + st.message());
  std::string resource;
  ResourceUpdate::FindStep step;
  st = update.Find(ResourceId::Number(kRtVersion), ResourceId::Number(1), &resource, &step);
  if (!st.ok()) {
    if (st.code() == Status::Code::kNotFound) {
      return Status::NotFound(context + "it has no version information");
    }
    return st.WithMessage(context + "its version information cannot be read: " + st.message());
  }
  st = FillVersionValues(&resource, values);
  if (!st.ok()) return st.WithMessage(context + st.message());

  st = update.Begin();
  if (!st.ok()) return UpdateStepFailed(context, "BeginUpdateResource failed", st);
  st = update.Update(ResourceId::Number(kRtVersion), ResourceId::Number(1), kLanguageNeutral,
                     &resource);
  if (!st.ok()) {
    update.End(true);
    return UpdateStepFailed(context, "UpdateResource failed", st);
  }
  st = update.End(false);
  if (!st.ok()) return UpdateStepFailed(context, "EndUpdateResource failed", st);
  return Status::Ok();
}

}  // namespace lumo
