#include "bridge/bridge_api.h"

#include <map>
#include <vector>

#include "bridge/bridge_functions.h"

namespace lumo {
namespace {

// Texts shared by several entries.
constexpr std::string_view kPathRules =
    " A relative path is taken below the executable's folder; `/` and `\\` both separate "
    "folders.";
constexpr std::string_view kFolderResult =
    "The folder ends with the system's delimiter: `\\` on Windows, `/` on Linux.";
constexpr std::string_view kRegistryPlatforms =
    "Windows: the registry under HKEY_CURRENT_USER, string values. Linux: a per-user store "
    "file under the XDG config folder with the same keys and values (strings only), written "
    "atomically.";
constexpr std::string_view kMenuPlatforms =
    "Windows: a Win32 menu bar. Linux: a GTK menu bar.";
constexpr std::string_view kTrayPlatforms =
    "Windows: the notification area. Linux: a StatusNotifierItem where the desktop runs a "
    "watcher, else the X11 system tray; without either the call fails.";
constexpr std::string_view kSessionPlatforms =
    "Windows: ExitWindowsEx. Linux: systemd-logind over D-Bus; fails where logind refuses.";
constexpr std::string_view kClipboardPlatforms =
    "Windows: the clipboard's Unicode text. Linux: GTK's CLIPBOARD selection (what Ctrl+V "
    "pastes), not the primary selection; line ends come as LF.";
// The read limit, BridgeModule::kMaxReadFileBytes, in words; a test holds them together.
#define LUMO_READ_LIMIT_TEXT                                                                 \
  " A file larger than 256 MiB (64 MiB in the 32-bit Windows runtime) is refused before it " \
  "is read."
constexpr std::string_view kReadFailures =
    "`filePath` is empty or missing (\"Missing filePath\"), there is no such file, it is a "
    "folder, it is larger than the limit, or the system refuses (no permission); the text "
    "names the path and the reason.";
constexpr std::string_view kTransferFailures =
    "`source` or `target` is empty or missing (\"Missing source\", \"Missing target\"), there "
    "is no such source, the source or the target is a folder, the target exists without "
    "`overwrite`, both name the same file, or the system refuses; the text names the path and "
    "the reason.";

constexpr BridgeFunctionDoc kDocs[] = {
    {10001, "", "string",
     "The bridge's version text, always \"2023.16\". A page calls it to learn that it runs "
     "inside Lumo.",
     "", "", "const version = await lumo.hello();"},
    {10002, "", "boolean",
     "Whether the page runs from a packaged executable (runtime mode). Functions marked "
     "runtime-only are refused otherwise.",
     "", "", "if (await lumo.isRuntime()) console.log('packaged');"},

    {11001, "", "boolean",
     "Logs the user off the desktop session.", "the system refuses; the text says why.",
     kSessionPlatforms, "await lumo.system.logoff();"},
    {11002, "", "boolean", "Restarts the computer.", "the system refuses; the text says why.",
     kSessionPlatforms, "await lumo.system.reboot();"},
    {11003, "", "boolean", "Shuts the computer down.", "the system refuses; the text says why.",
     kSessionPlatforms, "await lumo.system.shutdown();"},
    {11004, "name?: string; title?: string; body?: string", "boolean",
     "Shows a desktop notification. A click on it calls `lumo.events.onNotificationClick` with "
     "`name`. Answers whether the notification was shown.",
     "", "Windows: the system's notifications. Linux: libnotify (a notification daemon must run).",
     "await lumo.system.notification({name: 'saved', title: 'Saved', body: 'All done'});"},

    {12001, "items: string", "boolean",
     "Replaces the main window's menu bar. `items` is the JSON text (a string, not an array) "
     "of the menu items: objects with `id`, `caption`, `enabled`, `image` and `items` for a "
     "submenu; a caption of `-` is a separator. A click calls "
     "`lumo.events.onMainMenuItemClick` with the item's id.",
     "`items` is missing or not a JSON array of item objects; the text names the item.",
     kMenuPlatforms,
     "await lumo.mainMenu.setItems({items: JSON.stringify([{id: 1, caption: 'File', items: "
     "[{id: 2, caption: 'Quit'}]}])});"},
    {12002, "id: number | string; caption?: string; enabled?: boolean | string; image?: string",
     "boolean",
     "Changes one item of the menu bar: its caption, whether it is enabled, its image. Members "
     "left out keep their value.",
     "`id` is missing or names no item, or no menu is set.", kMenuPlatforms,
     "await lumo.mainMenu.updateItem({id: 2, enabled: false});"},

    {13001, "key: string; name: string; value?: string", "boolean",
     "Writes a string value below the user's key `key` (such as `Software\\\\MyApp`), creating "
     "the key.",
     "`key` or `name` is missing, or the store cannot be written.", kRegistryPlatforms,
     "await lumo.registry.writeValue({key: 'Software\\\\MyApp', name: 'Theme', value: 'dark'});"},
    {13002, "key: string; name: string", "string",
     "Reads a string value; the empty string when the key or value does not exist.",
     "`key` or `name` is missing, or the store cannot be read.", kRegistryPlatforms,
     "const theme = await lumo.registry.readValue({key: 'Software\\\\MyApp', name: 'Theme'});"},
    {13003, "key: string; name: string", "boolean", "Whether the value exists.",
     "`key` or `name` is missing, or the store cannot be read.", kRegistryPlatforms,
     "await lumo.registry.valueExist({key: 'Software\\\\MyApp', name: 'Theme'});"},
    {13004, "key: string; name: string", "boolean",
     "Deletes a value; `false` when it did not exist.",
     "`key` or `name` is missing, or the store cannot be written.", kRegistryPlatforms,
     "await lumo.registry.deleteValue({key: 'Software\\\\MyApp', name: 'Theme'});"},
    {13005, "key: string", "boolean", "Whether the key exists.",
     "`key` is missing, or the store cannot be read.", kRegistryPlatforms,
     "await lumo.registry.keyExist({key: 'Software\\\\MyApp'});"},
    {13006, "key: string", "boolean",
     "Deletes a key with all its values and subkeys; `false` when it did not exist.",
     "`key` is missing, or the store cannot be written.", kRegistryPlatforms,
     "await lumo.registry.deleteKey({key: 'Software\\\\MyApp'});"},

    {14001, "", "boolean",
     "Shows the application's icon in the tray. A click calls `lumo.events.onTrayIconClick`.",
     "the desktop has no tray.", kTrayPlatforms, "await lumo.trayMenu.showIcon();"},
    {14002, "", "boolean", "Hides the tray icon.", "", kTrayPlatforms,
     "await lumo.trayMenu.hideIcon();"},
    {14003, "items: string", "boolean",
     "Replaces the tray icon's menu; `items` as for `lumo.mainMenu.setItems`. A click calls "
     "`lumo.events.onTrayMenuItemClick` with the item's id.",
     "`items` is missing or not a JSON array of item objects.", kTrayPlatforms,
     "await lumo.trayMenu.setItems({items: JSON.stringify([{id: 1, caption: 'Open'}])});"},
    {14004, "id: number | string; caption?: string; enabled?: boolean | string; image?: string",
     "boolean", "Changes one item of the tray menu, as `lumo.mainMenu.updateItem` does.",
     "`id` is missing or names no item, or no menu is set.", kTrayPlatforms,
     "await lumo.trayMenu.updateItem({id: 1, caption: 'Show'});"},

    {15001, "", "string",
     "The text on the system clipboard; the empty string when it holds no text (only an image, "
     "say).",
     "the clipboard cannot be read (another program keeps it busy, or there is no display); "
     "the text says why.",
     kClipboardPlatforms, "const text = await lumo.clipboard.readText();"},
    {15002, "text: string", "boolean",
     "Puts `text` on the system clipboard, replacing what it held; an empty text leaves it "
     "empty.",
     "`text` is missing (\"Missing text\"), or the clipboard cannot be written; the text says "
     "why.",
     "Windows: the clipboard's Unicode text. Linux: GTK's CLIPBOARD selection, read back "
     "with LF line ends; the text stays there after the app ends where the desktop runs a "
     "clipboard manager.",
     "await lumo.clipboard.writeText({text: 'Copied!'});"},

    {20001, "fileName?: string; title?: string; fileTypes?: string; multiple?: M",
     "M extends true ? string[] : string",
     "Shows the system's open dialog and answers the chosen file's full path, or the empty "
     "string when the user cancels. `fileTypes` lists filters as `Name|mask` entries separated "
     "by `;`, such as `Text files|*.txt;All files|*.*`; `title` defaults to \"Open file\". "
     "With `multiple: true` the user may choose several files, and the answer is an array of "
     "their full paths (empty when the user cancels).",
     "the open dialog is already open.", "",
     "const path = await lumo.dialogs.openFile({fileTypes: 'Text files|*.txt'});"},
    {20002, "fileName?: string; title?: string; fileTypes?: string; overwritePrompt?: boolean",
     "string",
     "Shows the system's save dialog and answers the chosen path, or the empty string when the "
     "user cancels. With `overwritePrompt` the dialog asks before an existing file is chosen.",
     "the save dialog is already open.", "",
     "const path = await lumo.dialogs.saveFile({fileName: 'notes.txt', overwritePrompt: true});"},
    {20003, "title?: string", "string",
     "Shows the system's folder dialog and answers the chosen folder with a trailing "
     "delimiter, or the empty string when the user cancels. The dialog starts in the folder "
     "chosen last.",
     "the folder dialog is already open.", "",
     "const folder = await lumo.dialogs.selFolder({title: 'Choose a folder'});"},

    {30001, "filePath: string", "boolean",
     "Whether a file (not a folder) exists at the path; links are followed.",
     "`filePath` is empty or missing (\"Missing filePath\").", "", "await lumo.files.fileExists({filePath: 'data/list.json'});"},
    {30002, "filePath: string", "boolean",
     "Deletes a file; `false` when there was none or the system refused. Folders are left "
     "alone.",
     "`filePath` is empty or missing (\"Missing filePath\").", "", "await lumo.files.deleteFile({filePath: 'old.txt'});"},
    {30003, "filePath: string; contents?: string", "boolean",
     "Writes text as UTF-8 with a byte-order mark and CR LF line ends, replacing the file "
     "atomically (a failed write leaves the old file whole) and creating missing folders.",
     "`filePath` is empty or missing (\"Missing filePath\"), or the write fails; the text "
     "names the path and the reason.", "",
     "await lumo.files.writeTextFile({filePath: 'notes.txt', contents: 'Hello'});"},
    {30004, "sourceFile: string; targetFile: string", "boolean",
     "Copies a file out of the application's archive to `targetFile`. `sourceFile` is joined "
     "to the archive folder (DirName) as it is, so it starts with `/`: `/data/a.json`. "
     "`targetFile` is used as given; a failed extraction leaves an existing target as it was.",
     "`sourceFile` or `targetFile` is missing (\"Missing sourceFile\", \"Missing "
     "targetFile\"), the archive has no such file (\"File not found\"), or the write fails.",
     "",
     "await lumo.files.extractFile({sourceFile: '/data/a.json', targetFile: tmp + 'a.json'});"},
    {30005, "filePath: string", "string",
     "Reads a text file. UTF-8 is read as it is, a leading byte-order mark removed; UTF-16, "
     "little- or big-endian, is told by its byte-order mark and decoded; bytes that are not "
     "UTF-8 come as U+FFFD. Line ends stay as they are in the file." LUMO_READ_LIMIT_TEXT,
     kReadFailures, "",
     "const notes = await lumo.files.readTextFile({filePath: 'notes.txt'});"},
    {30006, "filePath: string", "string",
     "Reads a file's bytes and answers them as Base64 text (the standard alphabet, padded, no "
     "line breaks), ready for a `data:` URL or `atob`." LUMO_READ_LIMIT_TEXT,
     kReadFailures, "",
     "img.src = 'data:image/png;base64,' + await lumo.files.readBinaryFile({filePath: 'a.png'});"},
    {30007, "filePath: string; base64: string", "boolean",
     "Writes the bytes of the Base64 text `base64` to a file, replacing it atomically (a failed "
     "write leaves the old file whole) and creating missing folders. An empty `base64` writes "
     "an empty file.",
     "`filePath` or `base64` is missing (\"Missing filePath\", \"Missing base64\"), `base64` "
     "is not Base64 (the text names the first wrong character), the path is a folder, or the "
     "write fails; the text names the path and the reason.",
     "", "await lumo.files.writeBinaryFile({filePath: 'out.bin', base64: 'AAEC'});"},
    {30008, "source: string; target: string; overwrite?: boolean", "boolean",
     "Copies a file, making the missing folders of `target`. The copy is written beside "
     "`target` and takes its place in one step, so an existing target stays whole until the "
     "copy is complete, and a failed copy changes nothing. An existing target is replaced only "
     "with `overwrite: true`. The copy gets the source's permissions.",
     kTransferFailures, "",
     "await lumo.files.copyFile({source: 'data.json', target: 'backup/data.json', overwrite: "
     "true});"},
    {30009, "source: string; target: string; overwrite?: boolean", "boolean",
     "Moves (renames) a file, with the rules of `copyFile`. On one volume it is a rename in "
     "one step; across volumes the file is copied and the source removed only once the copy "
     "is in place. A failed move leaves source and target as they were.",
     kTransferFailures, "",
     "await lumo.files.moveFile({source: 'draft.txt', target: 'done/draft.txt'});"},
    {30010, "path: string", "{ exists: boolean; isDir: boolean; size: number; modified: string }",
     "What is at a path, file or folder: whether something exists there, whether it is a "
     "folder, its size in bytes (0 for a folder) and its last change in ISO 8601 UTC, such as "
     "\"2024-05-01T09:30:00.250Z\" (`new Date(modified)` reads it). Nothing there answers "
     "`exists: false` with size 0 and modified \"\", not a failure. Links are followed.",
     "`path` is empty or missing (\"Missing path\"), or the system does not let the path be "
     "looked at; the text names the path and the reason.",
     "", "const {exists, size} = await lumo.files.getInfo({path: 'data.json'});"},

    {40001, "dirPath: string", "boolean", "Whether a folder exists at the path.",
     "`dirPath` is empty or missing (\"Missing dirPath\").", "", "await lumo.folders.dirExists({dirPath: 'data'});"},
    {40002, "dirPath: string", "boolean",
     "Deletes a folder with everything in it, permanently (not into the recycle bin).",
     "`dirPath` is empty or missing (\"Missing dirPath\").", "", "await lumo.folders.deleteDir({dirPath: 'cache'});"},
    {40003, "", "string", "The user's temporary folder.", "",
     "Windows: %TEMP%. Linux: $TMPDIR, else /tmp/.", "const tmp = await lumo.folders.getTempDir();"},
    {40004, "", "string", "The user's documents folder.", "",
     "Linux: XDG_DOCUMENTS_DIR of the user's dirs.",
     "const docs = await lumo.folders.getUserDocumentsDir();"},
    {40005, "", "string", "The user's desktop folder.", "", "Linux: XDG_DESKTOP_DIR.",
     "const desktop = await lumo.folders.getUserDesktopDir();"},
    {40006, "", "string", "The folder of the running executable.", "", "",
     "const dir = await lumo.folders.getAppExecutableDir();"},
    {40007, "", "string",
     "The user's application-data folder (the roaming one on Windows), not the app's own data "
     "folder.",
     "", "Windows: %APPDATA%. Linux: $XDG_CONFIG_HOME, else ~/.config/.",
     "const data = await lumo.folders.getAppDataDir();"},
    {40008, "dirPath: string",
     "{ name: string; isDir: boolean; size: number; modified: string }[]",
     "The entries of a folder, sorted by name code point by code point (`B` before `a`), each "
     "with its name, whether it is a folder, its size and its last change as "
     "`lumo.files.getInfo` gives them. Hidden entries are listed; `.` and `..` are not.",
     "`dirPath` is empty or missing (\"Missing dirPath\"), there is no such folder, it is a "
     "file, or the system refuses (no permission); the text names the path and the reason.",
     "", "for (const entry of await lumo.folders.list({dirPath: 'data'})) console.log(entry.name);"},
    {40009, "dirPath: string", "boolean",
     "Creates a folder with its missing parents; a folder already there is no failure.",
     "`dirPath` is empty or missing (\"Missing dirPath\"), a file stands where a folder of the "
     "path should be, or the system refuses; the text names the path and the reason.",
     "", "await lumo.folders.create({dirPath: 'data/cache'});"},

    {50001, "", "void",
     "Closes the application's window; the promise is not settled, since the page goes.",
     "no close handler is set (the window cannot close).", "", "lumo.app.close();"},
    {50002, "", "boolean", "Whether the window is in full screen.", "", "",
     "await lumo.app.inFullscreen();"},
    {50003, "", "boolean", "Puts the window into full screen; nothing when it is already.", "",
     "", "await lumo.app.enterFullscreen();"},
    {50004, "", "boolean",
     "Leaves full screen, back to a normal window with the settings' border.", "", "",
     "await lumo.app.exitFullscreen();"},
    {50005, "", "string[]",
     "The command line: the executable's path, then each argument.", "", "",
     "const [exe, ...args] = await lumo.app.getArgs();"},
    {50006, "", "string",
     "The application's version: the `Version` key of `[App]` in lumo.ini when it is set; "
     "else the ProductVersion of the executable's version information (Windows: the "
     "packager's version, \"1.0.0.0\" unless it was given one); else the empty string.",
     "", "Linux executables carry no version information: without `Version` the answer is \"\".",
     "const version = await lumo.app.getVersion();"},

    {60001, "", "'normal' | 'ontop'", "Whether the window stays above other windows.", "", "",
     "await lumo.window.getStyle();"},
    {60002, "style?: 'normal' | 'ontop'", "boolean",
     "Makes the window stay on top (`ontop`) or an ordinary window (any other text).", "",
     "Linux: the window manager decides whether to honour it.",
     "await lumo.window.setStyle({style: 'ontop'});"},
    {60003, "", "'normal' | 'minimized' | 'maximized'", "The window's state.", "", "",
     "await lumo.window.getState();"},
    {60004, "state?: 'normal' | 'minimized' | 'maximized'", "boolean",
     "Changes the window's state; other texts change nothing. While the tray icon shows, "
     "`minimized` hides the window and the others bring it back.",
     "", "", "await lumo.window.setState({state: 'maximized'});"},
    {60005, "", "string", "The window's title.", "", "", "await lumo.window.getTitle();"},
    {60006, "title?: string", "boolean", "Sets the window's title.", "", "",
     "await lumo.window.setTitle({title: 'Untitled - My App'});"},
    {60007, "", "string",
     "The page's zoom factor as text, such as \"1\" or \"1.25\", with the user's decimal "
     "separator.",
     "", "", "const zoom = parseFloat(await lumo.window.getZoom());"},
    {60008, "factor: number | string", "boolean",
     "Zooms the page; 1 is 100 %. A factor that is not a number (a decimal comma included) "
     "resets the zoom to 1 and answers `false`.",
     "", "", "await lumo.window.setZoom({factor: 1.25});"},
    {60009, "", "{ top: number; left: number; width: number; height: number }",
     "The window's outer position and size in pixels, frame included.", "",
     "Linux on Wayland: top and left are the last ones asked for, since a Wayland client "
     "never learns where its window is.",
     "const {width, height} = await lumo.window.getSize();"},
    {60010, "top?: number | string; left?: number | string; width?: number | string; "
            "height?: number | string",
     "boolean",
     "Moves and sizes the window (outer size, frame included); members left out keep their "
     "value. Text is read as its leading integer.",
     "", "Linux on Wayland: the position is the compositor's to choose.",
     "await lumo.window.setSize({width: 1024, height: 768});"},
    {60011, "",
     "'none' | 'single' | 'sizeable' | 'dialog' | 'toolwindow' | 'sizetoolwindow'",
     "The window's border style.", "", "", "await lumo.window.getBorder();"},
    {60012,
     "border?: 'none' | 'single' | 'sizeable' | 'dialog' | 'toolwindow' | 'sizetoolwindow'",
     "boolean", "Changes the window's border style; other names change nothing.", "",
     "Linux: the tool-window borders are utility windows, drawn as the window manager "
     "chooses.",
     "await lumo.window.setBorder({border: 'none'});"},

    {70001, "filePath: string; arguments?: string", "boolean",
     "Opens a file, folder or URL with the system's handler, or starts a program with "
     "`arguments`.",
     "`filePath` is missing (\"Missing filePath\"), or the system cannot open it.",
     "Windows: ShellExecute. Linux: the desktop's default handler (GIO); a program runs "
     "directly.",
     "await lumo.shell.execute({filePath: 'https://example.org/'});"},
    {70002, "filePath: string", "boolean",
     "Shows the file or folder in the system's file manager, selected.",
     "`filePath` is missing (\"Missing filePath\"), or no file manager can show it.",
     "Windows: Explorer. Linux: the file manager's ShowItems over D-Bus, else its folder.",
     "await lumo.shell.explore({filePath: path});"},
    {70003, "command: string; workingDir?: string; showWindow?: boolean", "string",
     "Runs a command line and answers what it wrote to its standard output when it ends; the "
     "window stays responsive meanwhile. A command that fails answers its (maybe empty) output "
     "too.",
     "`command` is missing (\"Missing command\").", "Windows: `cmd.exe /C`. Linux: `/bin/sh -c`.",
     "const listing = await lumo.shell.command({command: 'ls -l'});"},
    {70004, "", "string[]", "The titles of the desktop's top-level windows.", "",
     "Linux: the window manager's client list on X11; on Wayland only the app's own "
     "windows, since a Wayland client cannot see others.",
     "await lumo.shell.windows();"},

    {80001, "", "string", "The active visual style's name.", "", "",
     "await lumo.themes.getTheme();"},
    {80002, "", "string[]", "The names of the visual styles there are.", "", "",
     "await lumo.themes.getThemes();"},
    {80003, "name: string", "boolean",
     "Applies a visual style to the window around the page; answers whether `name` (with "
     "case) is now active.",
     "", "Linux: a GTK style sheet for the window, its menus and dialogs.",
     "await lumo.themes.setTheme({name: 'Windows10 Dark'});"},

    {90001, "filePath: string; contents: string", "boolean",
     "Writes the bytes of the Base64 text `contents` to a file, replacing it atomically and "
     "creating missing folders.",
     "`filePath` is missing (\"Missing filePath\"), `contents` is not Base64, or the "
     "write fails.", "",
     "await lumo.base64.decodeToFile({filePath: 'logo.png', contents: base64});"},
};

#undef LUMO_READ_LIMIT_TEXT

constexpr BridgeEventDoc kEvents[] = {
    {"onCloseQuery", "",
     "The user asked to close the window. The default closes it; a page that replaces it "
     "calls `lumo.app.close()` when it agrees."},
    {"onMainMenuItemClick", "itemId: string", "A menu bar item was chosen."},
    {"onTrayMenuItemClick", "itemId: string", "A tray menu item was chosen."},
    {"onTrayIconClick", "", "The tray icon was clicked."},
    {"onNotificationClick", "notifName: string",
     "A notification was clicked; `notifName` is the name it was shown with."},
    {"onSecondInstance", "args: string[]",
     "The app was started again while running; `args` as `lumo.app.getArgs()` would answer "
     "them there. The window has come to the front already."},
};

// The type parameters of the functions whose result's type follows an argument's value.
constexpr struct {
  int32_t id;
  std::string_view params;
} kTypeParameters[] = {
    {20001, "M extends boolean = false"},  // multiple: true answers string[]
};

// ---- Text helpers ---------------------------------------------------------------------------

struct Entry {
  const BridgeFunction* function;
  const BridgeFunctionDoc* doc;
  std::string group;   // "" for the top level
  std::string member;  // e.g. "fileExists"
};

std::vector<Entry> Entries() {
  std::vector<Entry> entries;
  const std::span<const BridgeFunction> functions = BridgeFunctions();
  for (size_t i = 0; i < functions.size() && i < std::size(kDocs); ++i) {
    const std::string_view name = functions[i].page_name;
    const size_t dot = name.find('.');
    entries.push_back({&functions[i], &kDocs[i],
                       dot == std::string_view::npos ? "" : std::string(name.substr(0, dot)),
                       std::string(dot == std::string_view::npos ? name : name.substr(dot + 1))});
  }
  return entries;
}

// The groups of window.lumo in the order of their first function.
std::vector<std::string> Groups(const std::vector<Entry>& entries) {
  std::vector<std::string> groups;
  for (const Entry& entry : entries) {
    if (entry.group.empty()) continue;
    if (groups.empty() || groups.back() != entry.group) groups.push_back(entry.group);
  }
  return groups;
}

// "files" -> "Files": the interface name of a group.
std::string InterfaceName(const std::string& group) {
  std::string name = group;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return name;
}

bool AllOptional(std::string_view args) {
  size_t start = 0;
  while (start < args.size()) {
    size_t end = args.find(';', start);
    if (end == std::string_view::npos) end = args.size();
    const std::string_view member = args.substr(start, end - start);
    const size_t colon = member.find(':');
    if (colon == std::string_view::npos || colon == 0 || member[colon - 1] != '?') return false;
    start = end + 1;
  }
  return true;
}

// The parameter list of a function's declaration.
std::string Parameters(std::string_view args) {
  if (args.empty()) return "";
  return std::string(AllOptional(args) ? "args?: { " : "args: { ") + std::string(args) + " }";
}

// Wraps `text` into comment lines of at most `width` characters, each starting with `prefix`.
std::string Wrapped(std::string_view text, std::string_view prefix, size_t width = 96) {
  std::string out;
  std::string line(prefix);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (line.size() > prefix.size() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = std::string(prefix);
    }
    if (line.size() > prefix.size()) line += ' ';
    line += word;
    start = end + 1;
  }
  out += line + "\n";
  return out;
}

std::string DocComment(const BridgeFunction& function, const BridgeFunctionDoc& doc,
                       std::string_view indent) {
  const std::string prefix = std::string(indent) + " * ";
  std::string out = std::string(indent) + "/**\n" + Wrapped(doc.about, prefix);
  if (function.runtime_only) out += prefix + "Runtime mode only.\n";
  if (!doc.failures.empty()) out += Wrapped("Rejected when " + std::string(doc.failures), prefix);
  if (!doc.platforms.empty()) out += Wrapped(doc.platforms, prefix);
  out += prefix + "@example " + std::string(doc.example) + "\n";
  out += std::string(indent) + " */\n";
  return out;
}

std::string_view TypeParameters(int32_t id) {
  for (const auto& entry : kTypeParameters) {
    if (entry.id == id) return entry.params;
  }
  return {};
}

std::string Declaration(const Entry& entry, std::string_view indent) {
  const std::string_view type_params = TypeParameters(entry.function->id);
  return DocComment(*entry.function, *entry.doc, indent) + std::string(indent) + entry.member +
         (type_params.empty() ? "" : "<" + std::string(type_params) + ">") + "(" +
         Parameters(entry.doc->args) + "): Promise<" + std::string(entry.doc->result) + ">;\n";
}

}  // namespace

std::span<const BridgeFunctionDoc> BridgeFunctionDocs() { return kDocs; }

std::span<const BridgeEventDoc> BridgeEventDocs() { return kEvents; }

std::string BridgeTypeScriptDeclarations() {
  const std::vector<Entry> entries = Entries();
  std::string out =
      "// TypeScript declarations of window.lumo, the native functions of a Lumo application's\n"
      "// page. Generated by `lumo-pack types` from the bridge's function table; do not edit.\n"
      "// Every function answers a promise that is rejected with an error text on failure.\n"
      "\n"
      "declare namespace Lumo {\n";
  for (const std::string& group : Groups(entries)) {
    out += "  interface " + InterfaceName(group) + " {\n";
    for (const Entry& entry : entries) {
      if (entry.group == group) out += Declaration(entry, "    ");
    }
    out += "  }\n\n";
  }
  out += "  /** Handlers the application calls; assign your own functions to replace them. */\n";
  out += "  interface Events {\n";
  for (const BridgeEventDoc& event : kEvents) {
    out += "    /**\n" + Wrapped(event.about, "     * ") + "     */\n";
    out += "    " + std::string(event.name) + "(" + std::string(event.params) + "): void;\n";
  }
  out += "  }\n\n";
  out += "  interface Api {\n";
  out +=
      "    /** Posts a request for the function with ID `funcID`; the named functions call it. */\n"
      "    call(funcID: number, args: object): Promise<unknown>;\n";
  for (const Entry& entry : entries) {
    if (entry.group.empty()) out += Declaration(entry, "    ");
  }
  for (const std::string& group : Groups(entries)) {
    out += "    " + group + ": " + InterfaceName(group) + ";\n";
  }
  out += "    events: Events;\n";
  out += "  }\n";
  out += "}\n\n";
  out += "interface Window {\n  lumo: Lumo.Api;\n}\n\n";
  out += "declare var lumo: Lumo.Api;\n";
  return out;
}

std::string BridgeApiReference() {
  const std::vector<Entry> entries = Entries();
  std::string out =
      "# window.lumo API reference\n"
      "\n"
      "Generated by `lumo-pack api-reference` from the bridge's function table; do not edit.\n"
      "The same table gives the TypeScript declarations, `lumo.d.ts` (`lumo-pack types`).\n"
      "\n"
      "Every function takes at most one argument object and answers a promise. The promise is\n"
      "rejected with an error text when the function fails, when an argument has the wrong kind\n"
      "(an object where text is expected), and for every call from a page that is not the\n"
      "application's own. Functions marked *runtime mode only* work only in a packaged\n"
      "executable (or `lumo-pack dev`): elsewhere they show and answer the failure \"Calls to\n"
      "lumo.NAME() works only at runtime.\". Paths of the file functions are absolute, or taken\n"
      "below the executable's folder.\n"
      "\n";
  std::vector<std::string> sections = {""};
  for (const std::string& group : Groups(entries)) sections.push_back(group);
  for (const std::string& section : sections) {
    out += section.empty() ? "## lumo\n\n" : "## lumo." + section + "\n\n";
    for (const Entry& entry : entries) {
      if (entry.group != section) continue;
      const BridgeFunctionDoc& doc = *entry.doc;
      out += "### lumo." + std::string(entry.function->page_name) + "(" +
             (doc.args.empty() ? "" : "{" + std::string(doc.args) + "}") + ")\n\n";
      out += std::string(doc.about) + "\n\n";
      if (const std::string_view type_params = TypeParameters(entry.function->id);
          !type_params.empty()) {
        out += "- Type parameter: `" + std::string(type_params) + "`\n";
      }
      out += "- Resolves with: `" + std::string(doc.result) + "`\n";
      out += "- Rejected when " +
             (doc.failures.empty() ? std::string("called wrongly (see above).")
                                   : std::string(doc.failures)) +
             "\n";
      if (entry.function->runtime_only) out += "- Runtime mode only.\n";
      if (!doc.platforms.empty()) out += "- Platforms: " + std::string(doc.platforms) + "\n";
      out += "- Function ID: " + std::to_string(entry.function->id) + "\n\n";
      out += "```js\n" + std::string(doc.example) + "\n```\n\n";
    }
  }
  out += "## lumo.events\n\n";
  out += "Handlers the application calls. Assign your own function to replace one:\n"
         "`lumo.events.onTrayIconClick = () => lumo.window.setState({state: 'normal'});`\n\n";
  for (const BridgeEventDoc& event : kEvents) {
    out += "- `" + std::string(event.name) + "(" + std::string(event.params) + ")`: " +
           std::string(event.about) + "\n";
  }
  return out;
}

}  // namespace lumo
