/*
 * Swaps the main icon of a Windows executable for the images of an .ico file. ChangeIcon reads the
 * file and has IconFileProblem check it before the executable is touched, then opens an update
 * session, finds the old group, removes it and its icons, and adds the new icons and the group
 * made by BuildIconGroup. The session ends with a commit, or with a discard if one of these
 * changes fails. BuildIconGroup and the image loop do not check the icon data themselves and rely
 * on IconFileProblem having passed.
 */
#include "archive/pe_icon_group.h"

#include "port/os/os_files.h"
#include "util/bytes.h"
#include "util/stream.h"

namespace lumo {

std::string IconFileProblem(std::string_view icon) {
  if (icon.size() < 6) return "it is shorter than an icon file's 6-byte header";
  if (icon[0] == 'M' && icon[1] == 'Z') return "it is an executable, not an icon file";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(icon.data());
  const size_t count = LoadLE16(p + 4);
  if (count == 0) return "it holds no images";
  // A directory entry takes 16 bytes, so two images need at least 6 + 32 = 38 bytes. This must
  // hold before the loop below reads the entries.
  if (6 + 16 * count > icon.size()) {
    return "its directory of " + std::to_string(count) + " images is cut short";
  }
  for (size_t i = 0; i < count; ++i) {
    // 64-bit variables let the sum of two 32-bit values be tested without wrapping.
    const uint64_t size = LoadLE32(p + 6 + 16 * i + 8);
    const uint64_t offset = LoadLE32(p + 6 + 16 * i + 12);
    if (offset + size > 0xFFFFFFFF) {
      return "the offset and size of image " + std::to_string(i + 1) + " overflow 32 bits";
    }
    if (offset + size > icon.size()) {
      return "image " + std::to_string(i + 1) + " lies beyond the end of the file";
    }
  }
  // The last identifier must fit in 16 bits, since the later casts to uint16_t would otherwise
  // wrap.
  if (kFirstIconId + count - 1 > 0xFFFF) return "it holds more images than icon identifiers exist";
  return {};
}

std::string BuildIconGroup(std::string_view old_group, std::string_view icon) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(icon.data());
  const uint16_t count = LoadLE16(p + 4);
  std::string group(old_group.substr(0, 4));
  AppendLE16(group, count);
  for (uint16_t i = 0; i < count; ++i) {
    // An .ico entry and a group entry share their first 12 bytes; then the 4-byte file offset
    // gives way to a 2-byte identifier, so entries shrink from 16 to 14 bytes. Two images make a
    // 34-byte group.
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
  if (!st.ok()) return UpdateStepFailed(context, "BeginUpdateResource failed (1)", st);
  st = update.Open();
  if (!st.ok()) return UpdateStepFailed(context, "LoadLibraryEx failed (1)", st);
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
    return UpdateStepFailed(context, label, st);
  }
  const uint8_t* g = reinterpret_cast<const uint8_t*>(old_group.data());
  // The 6-byte minimum is tested first because the count is read from bytes 4 and 5. Three icons
  // need 6 + 42 = 48 bytes; passing this keeps the reads in apply inside old_group.
  if (old_group.size() < 6 || old_group.size() < 6 + 14 * size_t{LoadLE16(g + 4)}) {
    update.End(true);
    return Status::Corruption(context + "its icon group " + kMainIconName + " is damaged");
  }

  // Steps that change the executable: on a failure every update is discarded.
  auto apply = [&]() -> Status {
    uint16_t language = 0;
    // A resource is removed under the language it is stored in, so that is looked up first; the
    // null data asks for the removal.
    Status s = update.Language(group_type, main_icon, &language);
    if (!s.ok()) return UpdateStepFailed(context, "GetResourceLanguage failed (1)", s);
    s = update.Update(group_type, main_icon, language, nullptr);
    if (!s.ok()) return UpdateStepFailed(context, "UpdateResource failed (1)", s);
    const size_t old_count = LoadLE16(g + 4);
    // Old icons go before new ones are written, since both may use the same identifiers and a
    // later removal could take out a new icon.
    for (size_t i = 0; i < old_count; ++i) {
      const ResourceId old_icon = ResourceId::Number(LoadLE16(g + 6 + 14 * i + 12));
      s = update.Language(icon_type, old_icon, &language);
      if (!s.ok()) return UpdateStepFailed(context, "GetResourceLanguage failed (2)", s);
      s = update.Update(icon_type, old_icon, language, nullptr);
      if (!s.ok()) return UpdateStepFailed(context, "UpdateResource failed (2)", s);
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(icon.data());
    const uint16_t count = LoadLE16(p + 4);
    for (uint16_t i = 0; i < count; ++i) {
      const std::string image =
          icon.substr(LoadLE32(p + 6 + 16 * i + 12), LoadLE32(p + 6 + 16 * i + 8));
      s = update.Update(icon_type, ResourceId::Number(static_cast<uint16_t>(kFirstIconId + i)),
                        kLanguageEnglishUs, &image);
      if (!s.ok()) return UpdateStepFailed(context, "UpdateResource failed (3)", s);
    }
    // Its identifiers run from kFirstIconId in the same order as the loop above, which ties each
    // entry to its image.
    const std::string group = BuildIconGroup(old_group, icon);
    s = update.Update(group_type, main_icon, kLanguageEnglishUs, &group);
    if (!s.ok()) return UpdateStepFailed(context, "UpdateResource failed (4)", s);
    return Status::Ok();
  };
  st = apply();
  if (!st.ok()) {
    update.End(true);
    return st;
  }
  st = update.End(false);
  if (!st.ok()) return UpdateStepFailed(context, "EndUpdateResource failed", st);
  return Status::Ok();
}

}  // namespace lumo
