/*
 * Holds the fixed table of functions the page can call through the bridge and answers questions
 * about it. An entry ties a numeric ID to the dotted name under lumo, a handler name and a flag
 * for calls limited to runtime mode. The lookup does a binary search by ID, so the table must stay
 * sorted, and the entry it finds can be passed on to build the text for a call refused outside
 * runtime mode. The data is constant and built at compile time, so returned spans and pointers
 * stay valid for the whole run.
 */
#include "bridge/bridge_functions.h"

#include <algorithm>

namespace lumo {
namespace {

// These two values fill the last column of the table. The flag is only data here: the lookup
// returns an entry whatever its flag, so the caller has to test it.
constexpr bool R = true;   // runtime mode only
constexpr bool A = false;  // any mode

// Keep the IDs strictly ascending, because FindBridgeFunction relies on it: an entry out of order
// could be missed, and of two entries with the same ID only the first would be found. The entries
// in BridgeFunctionDocs follow this order too, so a function added here needs its description at
// the same position.
constexpr BridgeFunction kFunctions[] = {
    {10001, "hello", "CallHello", A},
    {10002, "isRuntime", "CallIsRuntime", A},
    {11001, "system.logoff", "CallSystemLogoff", R},
    {11002, "system.reboot", "CallSystemReboot", R},
    {11003, "system.shutdown", "CallSystemShutdown", R},
    {11004, "system.notification", "CallSystemNotification", A},
    {12001, "mainMenu.setItems", "CallMainMenuSetItems", R},
    {12002, "mainMenu.updateItem", "CallMainMenuUpdateItem", R},
    {13001, "registry.writeValue", "CallRegistryWriteValue", A},
    {13002, "registry.readValue", "CallRegistryReadValue", A},
    {13003, "registry.valueExist", "CallRegistryValueExist", A},
    {13004, "registry.deleteValue", "CallRegistryDeleteValue", A},
    {13005, "registry.keyExist", "CallRegistryKeyExist", A},
    {13006, "registry.deleteKey", "CallRegistryDeleteKey", A},
    {14001, "trayMenu.showIcon", "CallTrayMenuShowIcon", R},
    {14002, "trayMenu.hideIcon", "CallTrayMenuHideIcon", R},
    {14003, "trayMenu.setItems", "CallTrayMenuSetItems", R},
    {14004, "trayMenu.updateItem", "CallTrayMenuUpdateItem", R},
    {15001, "clipboard.readText", "CallClipboardReadText", A},
    {15002, "clipboard.writeText", "CallClipboardWriteText", A},
    {20001, "dialogs.openFile", "CallDialogsOpenFile", A},
    {20002, "dialogs.saveFile", "CallDialogsSaveFile", A},
    {20003, "dialogs.selFolder", "CallDialogsSelFolder", A},
    {30001, "files.fileExists", "CallFilesFileExists", A},
    {30002, "files.deleteFile", "CallFilesDeleteFile", A},
    {30003, "files.writeTextFile", "CallFilesWriteTextFile", A},
    {30004, "files.extractFile", "CallFilesExtractFile", R},
    {30005, "files.readTextFile", "CallFilesReadTextFile", A},
    {30006, "files.readBinaryFile", "CallFilesReadBinaryFile", A},
    {30007, "files.writeBinaryFile", "CallFilesWriteBinaryFile", A},
    {30008, "files.copyFile", "CallFilesCopyFile", A},
    {30009, "files.moveFile", "CallFilesMoveFile", A},
    {30010, "files.getInfo", "CallFilesGetInfo", A},
    {40001, "folders.dirExists", "CallFoldersDirExists", A},
    {40002, "folders.deleteDir", "CallFoldersDeleteDir", A},
    {40003, "folders.getTempDir", "CallFoldersGetTempDir", A},
    {40004, "folders.getUserDocumentsDir", "CallFoldersGetUserDocumentsDir", A},
    {40005, "folders.getUserDesktopDir", "CallFoldersGetUserDesktopDir", A},
    {40006, "folders.getAppExecutableDir", "CallFoldersGetAppExecutableDir", A},
    {40007, "folders.getAppDataDir", "CallFoldersGetAppDataDir", A},
    {40008, "folders.list", "CallFoldersList", A},
    {40009, "folders.create", "CallFoldersCreate", A},
    {50001, "app.close", "CallAppClose", A},
    {50002, "app.inFullscreen", "CallAppInFullscreen", A},
    {50003, "app.enterFullscreen", "CallAppEnterFullscreen", R},
    {50004, "app.exitFullscreen", "CallAppExitFullscreen", R},
    {50005, "app.getArgs", "CallAppGetArgs", R},
    {50006, "app.getVersion", "CallAppGetVersion", A},
    {60001, "window.getStyle", "CallWindowGetStyle", A},
    {60002, "window.setStyle", "CallWindowSetStyle", R},
    {60003, "window.getState", "CallWindowGetState", R},
    {60004, "window.setState", "CallWindowSetState", R},
    {60005, "window.getTitle", "CallWindowGetTitle", A},
    {60006, "window.setTitle", "CallWindowSetTitle", R},
    {60007, "window.getZoom", "CallWindowGetZoom", A},
    {60008, "window.setZoom", "CallWindowSetZoom", A},
    {60009, "window.getSize", "CallWindowGetSize", R},
    {60010, "window.setSize", "CallWindowSetSize", R},
    {60011, "window.getBorder", "CallWindowGetBorder", R},
    {60012, "window.setBorder", "CallWindowSetBorder", R},
    {70001, "shell.execute", "CallShellExecute", A},
    {70002, "shell.explore", "CallShellExplore", A},
    {70003, "shell.command", "CallShellCommand", A},
    {70004, "shell.windows", "CallShellWindows", A},
    {80001, "themes.getTheme", "CallThemesGetTheme", R},
    {80002, "themes.getThemes", "CallThemesGetThemes", R},
    {80003, "themes.setTheme", "CallThemesSetTheme", R},
    {90001, "base64.decodeToFile", "CallBase64DecodeToFile", A},
};

}  // namespace

std::span<const BridgeFunction> BridgeFunctions() { return kFunctions; }

// Returns null for an ID that is not in the table, so callers must check the result before using
// it.
const BridgeFunction* FindBridgeFunction(int32_t id) {
  // Finds the first entry whose ID is not less than the key, which need not be a match: 12003
  // lands on 13001, the next higher ID.
  const auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), id,
                                   [](const BridgeFunction& f, int32_t key) { return f.id < key; });
  // The end test has to come first, since an ID above the last one, such as 90002, yields the end
  // iterator, which must not be dereferenced. The ID comparison then turns near misses into null.
  return it != std::end(kFunctions) && it->id == id ? &*it : nullptr;
}

// Builds the text without looking at the entry's flag, so it is meant for entries already known to
// be runtime only.
std::string RuntimeOnlyMessage(const BridgeFunction& function) {
  // extractFile has always been reported under "app", not "files"; pages may match on the text.
  const std::string_view name =
      function.id == 30004 ? std::string_view("app.extractFile") : function.page_name;
  // For ID 11001 this gives "Calls to lumo.system.logoff() works only at runtime." The name is
  // copied into a std::string because a string literal and a string_view cannot be joined with +.
  return "Calls to lumo." + std::string(name) + "() works only at runtime.";
}

}  // namespace lumo
