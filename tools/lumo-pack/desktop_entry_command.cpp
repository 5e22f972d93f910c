/*
 * Turns a packaged application into a launcher entry with an icon, and takes an installed one away
 * again. RunDesktopEntry reads the archive into a PackagedApp, then hands it to WriteToFolder,
 * Install or Uninstall. An installed entry doubles as the install record: it lists the icons
 * written and the folders made, and a later install or uninstall reads those lists back. As a user
 * can edit that record, each path from it is checked before it leads to a removal.
 */
#include "desktop_entry_command.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "desktop/app_icon.h"
#include "desktop/builtin_icon.h"
#include "desktop/desktop_entry.h"
#include "desktop/desktop_identity.h"
#include "packager.h"
#include "settings/app_id.h"
#include "settings/ini_file.h"
#include "util/atomic_file.h"
#include "util/stream.h"
#include "util/utf8_path.h"

namespace fs = std::filesystem;

namespace lumo::pack {
namespace {

// What the entry says of a package, read from its archive.
struct PackagedApp {
  std::string path;  // absolute
  std::string name;
  std::string window_class;
  // Comes from the first icon entry found in the archive, else from the built-in icon.
  // WriteToFolder dereferences the picture it picks, so it counts on this not being empty.
  std::vector<IconPicture> icon;
};

Status ReadPackagedApp(const std::string& packaged, PackagedApp* app,
                       std::vector<std::string>* warnings) {
  std::string head;
  FileInputStream file;
  Status st = file.Open(packaged);
  if (!st.ok()) return Status::NotFound("Package not found: " + packaged);
  head.resize(4);
  // The count is compared first, so a file shorter than four bytes is refused too. The literal is
  // in two pieces because "\x7FELF" would take the E as a further hex digit.
  if (file.ReadAt(0, head.data(), 4) != 4 || head != "\x7F" "ELF") {
    return Status::InvalidArgument(
        packaged + " is not a Linux package; a Windows package takes its name and icon from its "
                   "executable file");
  }
  std::string ini_bytes;
  st = ReadPackageEntry(packaged, "lumo.ini", &ini_bytes);
  if (!st.ok()) return Status::InvalidArgument(packaged + " is no readable package: " + st.message());
  IniFile ini;
  ini.LoadFromBytes(ini_bytes);
  const std::string id = ini.ReadString("App", "ID", "");
  // The class made from this ID becomes part of file names, so the ID is checked before
  // WindowClassOf gets it.
  LUMO_RETURN_IF_ERROR(CheckAppId(id));
  app->name = ini.ReadString("App", "Name", "");
  if (app->name.empty()) return Status::InvalidArgument(packaged + "'s lumo.ini has no Name");
  app->window_class = WindowClassOf(id);
  std::error_code ec;
  // The entry must work from whatever folder a launcher runs in: "build/../app" read in /home/u
  // becomes /home/u/app.
  app->path = PathToUtf8(fs::absolute(PathFromUtf8(packaged), ec).lexically_normal());
  if (ec) return Status::IOError("Cannot tell the absolute path of " + packaged + ": " + ec.message());

  // The first name present in the archive decides: a missing one moves on to the next, but a
  // present one ends the loop even when its pictures cannot be read.
  for (std::string_view entry : kIconEntryNames) {
    std::string bytes;
    if (!ReadPackageEntry(packaged, std::string(entry), &bytes).ok()) continue;
    st = IconPicturesOf(bytes, &app->icon);
    if (!st.ok()) {
      warnings->push_back("the package's icon " + std::string(entry) +
                          " cannot be read, so the entry shows Lumo's: " + st.message());
    }
    break;
  }
  // The runtime shows Lumo's icon for a package without one; the launcher shows the same.
  if (app->icon.empty()) IconPicturesOf(BuiltInIconFile(), &app->icon);
  return Status::Ok();
}

// An absolute `relative` would replace `folder` altogether, as path's operator/ does, so names
// taken from an entry must pass IsOwnIconFile or IsOwnFolder before the result is used for a
// removal.
std::string Joined(const std::string& folder, const std::string& relative) {
  return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(relative));
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(PathFromUtf8(path), ec);
}

// Reads an entry that this command installed; a file of anybody else is refused.
Status ReadOwnEntry(const std::string& path, std::string* text) {
  LUMO_RETURN_IF_ERROR(ReadFileToString(path, text));
  // The presence of the key marks the entry as this command's; its value is not compared with the
  // package at hand.
  if (!DesktopEntryValue(*text, kPackageKey)) {
    return Status::InvalidArgument(path + " was not installed by lumo-pack; it is left as it is");
  }
  return Status::Ok();
}

// What an uninstall may remove: a path inside the data folder that the install could have
// written (an icon of the class in the icon theme, a folder it made). An entry edited by hand
// can name nothing else.
bool IsOwnIconFile(const std::string& relative, const std::string& window_class) {
  const fs::path path = PathFromUtf8(relative);
  // For class "demo", "icons/a/demo.png" passes, while "icons/../demo.png" fails at the ".." and
  // "icons/a/other.png" by its file name.
  if (path.is_absolute() || *path.begin() != "icons") return false;
  for (const fs::path& part : path) {
    if (part == "..") return false;
  }
  const std::string file = PathToUtf8(path.filename());
  return file == window_class + ".png" || file == window_class + ".svg";
}

bool IsOwnFolder(const std::string& relative) {
  const fs::path path = PathFromUtf8(relative);
  // An empty path has no first part to dereference, so it is turned away before begin() is used.
  if (relative.empty() || path.is_absolute()) return false;
  const std::string first = PathToUtf8(*path.begin());
  if (first != "applications" && first != "icons") return false;
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// Creates the missing folders of `relative` below `root`, noting each one made.
Status CreateFolders(const std::string& root, const std::string& relative,
                     std::vector<std::string>* created) {
  // Goes level by level because create_directory makes one level only and each new one has to be
  // noted. With "icons" present, "icons/hicolor/apps" notes "icons/hicolor" and then
  // "icons/hicolor/apps". `root` must exist already.
  fs::path so_far;
  for (const fs::path& part : PathFromUtf8(relative)) {
    so_far /= part;
    const fs::path folder = PathFromUtf8(root) / so_far;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) continue;
    if (!fs::create_directory(folder, ec) && ec) {
      return Status::IOError("Cannot create " + PathToUtf8(folder) + ": " + ec.message());
    }
    created->push_back(GenericPathToUtf8(so_far));
  }
  return Status::Ok();
}

// Icon themes notice a new or removed icon by the theme folder's time.
void TouchIconTheme(const std::string& data_home) {
  std::error_code ec;
  const fs::path theme = PathFromUtf8(data_home) / "icons" / "hicolor";
  // A new picture changes the time of the folder that holds it, not of "hicolor" further up, so
  // that time is set by hand. A failure is ignored, as the files themselves are already dealt
  // with.
  if (fs::is_directory(theme, ec)) fs::last_write_time(theme, fs::file_time_type::clock::now(), ec);
}

Status WriteToFolder(const PackagedApp& app, const DesktopEntryOptions& options,
                     DesktopEntryResult* result) {
  std::error_code ec;
  const fs::path folder = fs::absolute(PathFromUtf8(options.output_dir), ec);
  if (!fs::is_directory(folder, ec)) {
    return Status::NotFound("Output folder not found: " + options.output_dir);
  }
  const IconPicture* picture = PictureForSize(app.icon, 256);
  const std::string icon_path = PathToUtf8(
      folder / PathFromUtf8(app.window_class +
                            (picture->format == IconPicture::Format::kSvg ? ".svg" : ".png")));
  DesktopEntry entry{app.name, app.path, icon_path, app.window_class, {}, {}};
  std::string text;
  // The text is built before either write, so an entry that cannot be expressed leaves the folder
  // untouched. The icon is then written first, because the entry names it.
  LUMO_RETURN_IF_ERROR(DesktopEntryText(entry, &text));
  result->entry_path = PathToUtf8(folder / PathFromUtf8(app.window_class + ".desktop"));
  LUMO_RETURN_IF_ERROR(WriteFileAtomically(icon_path, picture->bytes));
  LUMO_RETURN_IF_ERROR(WriteFileAtomically(result->entry_path, text));
  result->files = {result->entry_path, icon_path};
  return Status::Ok();
}

Status Install(const PackagedApp& app, const DesktopEntryOptions& options,
               DesktopEntryResult* result) {
  const std::string entry_name = app.window_class + ".desktop";
  for (const std::string& dir : options.system_data_dirs) {
    const std::string system_entry = Joined(Joined(dir, "applications"), entry_name);
    if (Exists(system_entry)) {
      return Status::InvalidArgument(
          "The system already has a launcher named " + entry_name + " (" + system_entry +
          "); an entry of the same name would hide it. Give the application an ID of its own");
    }
  }
  result->entry_path = Joined(options.data_home, "applications/" + entry_name);
  std::error_code ec;
  // The return value is false for a folder that is already there, so `ec` tells a failure.
  // CreateFolders needs this root; it is not noted, so an uninstall leaves it.
  fs::create_directories(PathFromUtf8(options.data_home), ec);
  if (ec) return Status::IOError("Cannot create " + options.data_home + ": " + ec.message());

  // An earlier install of this command is replaced; anybody else's file is not.
  std::vector<std::string> old_files, created;
  if (Exists(result->entry_path)) {
    std::string old_text;
    LUMO_RETURN_IF_ERROR(ReadOwnEntry(result->entry_path, &old_text));
    old_files = SplitDesktopList(DesktopEntryValue(old_text, kInstalledFilesKey).value_or(""));
    // Carried into the new entry: on a second install these folders exist, so CreateFolders would
    // not note them again, and an uninstall would leave them behind.
    created = SplitDesktopList(DesktopEntryValue(old_text, kCreatedFoldersKey).value_or(""));
  }
  const std::vector<IconThemeFile> icons = IconThemeFiles(app.icon, app.window_class);
  // A pass of its own, so that a clash on the last icon is found before the first is written. Only
  // a path listed by the old entry may be overwritten; on a first install that list is empty.
  for (const IconThemeFile& icon : icons) {
    const bool ours = std::find(old_files.begin(), old_files.end(), icon.path) != old_files.end();
    if (!ours && Exists(Joined(options.data_home, icon.path))) {
      return Status::InvalidArgument("An icon of the same name is already installed and was not "
                                     "installed by lumo-pack: " +
                                     Joined(options.data_home, icon.path));
    }
  }

  // The icon is given as the bare class name, not as a path, so that the launcher looks it up in
  // the icon theme and can choose among sizes.
  DesktopEntry entry{app.name, app.path, app.window_class, app.window_class, {}, created};
  for (const IconThemeFile& icon : icons) {
    LUMO_RETURN_IF_ERROR(CreateFolders(options.data_home,
                                       GenericPathToUtf8(PathFromUtf8(icon.path).parent_path()),
                                       &entry.created_folders));
    const std::string path = Joined(options.data_home, icon.path);
    LUMO_RETURN_IF_ERROR(WriteFileAtomically(path, icon.picture->bytes));
    entry.installed_files.push_back(icon.path);
    result->files.push_back(path);
  }
  // Icons of the earlier install that this one no longer has.
  for (const std::string& old : old_files) {
    // If the old entry lists a .png and a .svg and the new install wrote only the .svg, the .png
    // goes.
    if (IsOwnIconFile(old, app.window_class) &&
        std::find(entry.installed_files.begin(), entry.installed_files.end(), old) ==
            entry.installed_files.end()) {
      fs::remove(PathFromUtf8(Joined(options.data_home, old)), ec);
    }
  }
  // Has to come before the text is made, because the entry records whether "applications" was
  // created.
  LUMO_RETURN_IF_ERROR(CreateFolders(options.data_home, "applications", &entry.created_folders));
  std::string text;
  LUMO_RETURN_IF_ERROR(DesktopEntryText(entry, &text));
  // Written last: a launcher that sees the entry finds its icon in place.
  LUMO_RETURN_IF_ERROR(WriteFileAtomically(result->entry_path, text));
  result->files.push_back(result->entry_path);
  TouchIconTheme(options.data_home);
  return Status::Ok();
}

Status Uninstall(const PackagedApp& app, const DesktopEntryOptions& options,
                 DesktopEntryResult* result) {
  result->entry_path = Joined(options.data_home, "applications/" + app.window_class + ".desktop");
  if (!Exists(result->entry_path)) {
    return Status::NotFound("No desktop entry of " + app.window_class + " is installed (" +
                            result->entry_path + ")");
  }
  // Kept in memory to the end: the folder list is taken from it after the entry file is gone.
  std::string text;
  LUMO_RETURN_IF_ERROR(ReadOwnEntry(result->entry_path, &text));
  std::error_code ec;
  for (const std::string& file :
       SplitDesktopList(DesktopEntryValue(text, kInstalledFilesKey).value_or(""))) {
    if (!IsOwnIconFile(file, app.window_class)) {
      result->warnings.push_back("left " + file + " alone: the entry names it, but lumo-pack "
                                 "never installs such a file");
      continue;
    }
    const std::string path = Joined(options.data_home, file);
    if (fs::remove(PathFromUtf8(path), ec)) result->files.push_back(path);
  }
  // The entry goes before the folders, since "applications" cannot be empty while it is there.
  if (!fs::remove(PathFromUtf8(result->entry_path), ec)) {
    return Status::IOError("Cannot remove " + result->entry_path + ": " + ec.message());
  }
  result->files.push_back(result->entry_path);
  // The folders the install made, deepest first, while nothing else has moved in.
  std::vector<std::string> folders =
      SplitDesktopList(DesktopEntryValue(text, kCreatedFoldersKey).value_or(""));
  // A folder's path is longer than its parent's, so ordering by length is enough: "icons/hicolor"
  // (13) comes before "icons" (5), which can be empty only after that.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders) {
    const fs::path path = PathFromUtf8(Joined(options.data_home, folder));
    // IsOwnFolder stands first, so a path it turns down is not even looked up on disk.
    if (IsOwnFolder(folder) && fs::is_directory(path, ec) && fs::is_empty(path, ec)) {
      fs::remove(path, ec);
    }
  }
  TouchIconTheme(options.data_home);
  return Status::Ok();
}

}  // namespace

Status RunDesktopEntry(const DesktopEntryOptions& options, DesktopEntryResult* result) {
  // Read for an uninstall too, because the class that names the installed files comes from the
  // package's ID.
  PackagedApp app;
  LUMO_RETURN_IF_ERROR(ReadPackagedApp(options.packaged, &app, &result->warnings));
  // The format allows it ("%%"), but GLib's launchers look the program up before they undo it.
  if (options.action != DesktopEntryAction::kUninstall &&
      options.packaged.find('%') != std::string::npos) {
    result->warnings.push_back("the package's path holds '%', with which some launchers cannot "
                               "start it; a path without one is safer");
  }
#ifndef _WIN32
  std::error_code ec;
  const fs::perms perms = fs::status(PathFromUtf8(options.packaged), ec).permissions();
  // When the permissions cannot be read, `ec` is set and no warning is given. Only the owner's
  // execute bit counts.
  if (options.action != DesktopEntryAction::kUninstall && !ec &&
      (perms & fs::perms::owner_exec) == fs::perms::none) {
    result->warnings.push_back(options.packaged +
                               " is not executable: launchers hide its entry until it is "
                               "(chmod +x)");
  }
#endif
  switch (options.action) {
    case DesktopEntryAction::kWrite:
      return WriteToFolder(app, options, result);
    case DesktopEntryAction::kInstall:
      return Install(app, options, result);
    case DesktopEntryAction::kUninstall:
      return Uninstall(app, options, result);
  }
  return Status::InvalidArgument("unknown desktop-entry action");
}

Status UserDataHome(std::string* folder) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // The test for '/' turns down a relative value and an empty one alike; both fall back to HOME.
  if (data_home != nullptr && data_home[0] == '/') {
    *folder = data_home;
    return Status::Ok();
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return Status::NotFound("Neither XDG_DATA_HOME nor HOME says where the user's data folder is");
  }
  *folder = Joined(home, ".local/share");
  return Status::Ok();
}

std::vector<std::string> SystemDataDirs() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  const std::string dirs =
      value != nullptr && value[0] != '\0' ? value : "/usr/local/share/:/usr/share/";
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= dirs.size()) {
    // Without a further colon find() gives npos, which min() turns into the length; npos + 1 would
    // wrap to 0 and the loop would start over. "/a::/b" gives "/a" and "/b", as the empty piece
    // between the colons is dropped.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) list.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

}  // namespace lumo::pack
