// An application's icon file, as `lumo-pack build --icon` takes it for a Linux package and the
// runtime and the desktop entry read it back: a PNG, an ICO or an SVG document. The file is
// checked and turned into the pictures the desktop is given (desktop/icon_picture.h): a PNG as
// it is, every size of an ICO as a PNG of its best image of that size, an SVG as it is.
//
// The packager stores the file in the archive under IconEntryName(format); the runtime takes the
// first of kIconEntryNames that the archive holds. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pe_icon_group.h"
#include "desktop/icon_picture.h"
#include "util/status.h"

namespace lumo {

enum class IconFormat { kUnknown, kPng, kIco, kSvg };

// The largest icon file taken: the limit of a Windows runtime's icon.
inline constexpr size_t kMaxAppIconFileSize = kMaxIconFileSize;
// The largest side of a picture: more is never needed for an icon, and a small file could
// otherwise claim a picture that takes gigabytes to decode.
inline constexpr int kMaxIconSide = 1024;

// The archive entries that may hold a package's icon, in the order the runtime looks for them.
inline constexpr std::string_view kIconEntryNames[] = {"lumo-icon.svg", "lumo-icon.png",
                                                       "lumo-icon.ico"};

// The format of an icon file, from its first bytes (an SVG: its root element).
IconFormat SniffIconFormat(std::string_view bytes);

// "png", "ico" or "svg"; "" for kUnknown.
std::string_view IconFileExtension(IconFormat format);

// The archive entry of an icon of `format` ("lumo-icon.png").
std::string IconEntryName(IconFormat format);

// The pictures of an icon file, smallest first (an SVG last). InvalidArgument with a text that
// says what is wrong when the file is too large, of another kind, damaged, or has no picture of
// 1 to kMaxIconSide pixels a side that can be read. An ICO image that cannot be read (a bit depth
// or compression no icon uses today) is passed over when another image of the file can be.
Status IconPicturesOf(std::string_view icon_file, std::vector<IconPicture>* pictures);

}  // namespace lumo
