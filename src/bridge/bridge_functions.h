// The bridge's function table: every native function the page script `window.lumo` can call,
// with its numeric ID, its name below `window.lumo`, the name of its handler in
// `BridgeModule`, and whether it works only in runtime mode (with an archive).
//
// The table is the only list of IDs the dispatcher knows; the page script
// (resources/lumo-bridge.js) carries the same IDs. IDs are grouped by thousands per object of
// the page script: 10xxx top level, 11xxx system, 12xxx mainMenu, 13xxx registry, 14xxx trayMenu,
// 15xxx clipboard, 20xxx dialogs, 30xxx files, 40xxx folders, 50xxx app, 60xxx window, 70xxx
// shell, 80xxx themes, 90xxx base64. A group's new functions take the IDs after its last one;
// an ID, once given, keeps its function and behaviour.
//
// Every function answers each request exactly once, app.close excepted (the window closes
// instead). Constant data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumo {

struct BridgeFunction {
  int32_t id;
  std::string_view page_name;     // below window.lumo, e.g. "files.fileExists"
  std::string_view handler_name;  // e.g. "CallFilesFileExists"
  bool runtime_only;              // refused outside runtime mode
};

// All functions, in ID order.
std::span<const BridgeFunction> BridgeFunctions();

// The function of `id`, or null when no function has that ID.
const BridgeFunction* FindBridgeFunction(int32_t id);

// The text shown (and answered) when a runtime-only function is called outside runtime mode,
// e.g. "Calls to lumo.window.setTitle() works only at runtime.".
std::string RuntimeOnlyMessage(const BridgeFunction& function);

}  // namespace lumo
