// The icon edit of a Windows executable: its icon group MAINICON and the
// icons that group lists give way to the images of an .ico file, through a
// ResourceUpdate session (pe_resources_update.h). The checks of the icon file
// and the layout of the new group are exposed for the tests.
//
// Stateless functions; the session belongs to the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/pe_resources_update.h"
#include "util/status.h"

namespace lumo {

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

}  // namespace lumo
