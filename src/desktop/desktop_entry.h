// The freedesktop desktop entry (.desktop file) of a packaged application, as
// `lumo-pack desktop-entry` writes it, and the places of the application's icon in the user's
// icon theme. Writing follows the desktop entry format's escapes (string values, the Exec
// quoting); reading takes back the entries this code wrote, so that an uninstall removes exactly
// what the install put in place. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/icon_picture.h"
#include "util/status.h"

namespace lumo {

// Keys of our own in the entry: the package it launches, and what the install added below the
// user's data folder (paths relative to it), for the uninstall.
inline constexpr char kPackageKey[] = "X-Lumo-Package";
inline constexpr char kInstalledFilesKey[] = "X-Lumo-Installed-Files";
inline constexpr char kCreatedFoldersKey[] = "X-Lumo-Created-Folders";

struct DesktopEntry {
  std::string name;          // the application's name (key Name of lumo.ini)
  std::string package_path;  // absolute: what Exec runs
  std::string icon;          // an icon theme name, or an absolute path to the picture
  std::string window_class;  // StartupWMClass: the class of the application's windows
  std::vector<std::string> installed_files;
  std::vector<std::string> created_folders;
};

// The text of the entry's file, in UTF-8 with LF line ends. InvalidArgument when the package
// path holds a control character, which no Exec line can carry.
Status DesktopEntryText(const DesktopEntry& entry, std::string* text);

// `text` as a string value of an entry: backslash, line breaks and tabs escaped, a leading
// blank as \s, ill-formed UTF-8 as U+FFFD, other control characters left out.
std::string EscapeDesktopString(std::string_view text);

// One argument of an Exec line, before string escaping: quoted in double quotes, with '"', '`',
// '$' and '\' escaped, when it holds a character the format reserves; '%' doubled.
std::string QuoteExecArgument(std::string_view argument);

// The value of `key` in the [Desktop Entry] group of `text`, with the string escapes undone;
// nullopt when the group or key is missing.
std::optional<std::string> DesktopEntryValue(std::string_view text, std::string_view key);

// A list value (items ended by ';', "\;" inside an item) split into its items, and made.
std::vector<std::string> SplitDesktopList(std::string_view value);
std::string JoinDesktopList(const std::vector<std::string>& items);

// Where the user's icon theme finds each picture as the icon `name`, relative to the user's data
// folder: icons/hicolor/scalable/apps/<name>.svg for an SVG, else
// icons/hicolor/<N>x<N>/apps/<name>.png for each size directory N of the theme that is nearest
// to a picture's size (the picture nearest to N when several share it).
struct IconThemeFile {
  std::string path;
  const IconPicture* picture;
};
std::vector<IconThemeFile> IconThemeFiles(const std::vector<IconPicture>& pictures,
                                          std::string_view name);

}  // namespace lumo
