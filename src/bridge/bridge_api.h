// The bridge's functions described for the page's developer: for every entry of the function
// table (bridge_functions.h), the members of its argument object and the type its promise
// resolves to, in TypeScript, with what it does, when it fails and what differs between
// Windows and Linux. The TypeScript declarations of `window.lumo` (lumo.d.ts) and the API
// reference (docs/api.md) are generated from it, so they name exactly the functions and IDs that
// the host dispatches and the page script calls.
//
// Only lumo-pack and the tests use it: the runtime does not link these texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumo {

struct BridgeFunctionDoc {
  int32_t id;                   // the function table's ID
  std::string_view args;        // members of the argument object, "name?: type; ...", or ""
  std::string_view result;      // the type the promise resolves to
  std::string_view about;       // what the function does
  std::string_view failures;    // when the promise is rejected; "" when only by the bridge
  std::string_view platforms;   // what differs between Windows and Linux; "" when nothing
  std::string_view example;     // one short call
};

// A handler of `lumo.events` that the host calls and the page may replace.
struct BridgeEventDoc {
  std::string_view name;    // e.g. "onTrayMenuItemClick"
  std::string_view params;  // TypeScript parameters, e.g. "itemId: string"
  std::string_view about;
};

// One entry per function of the table, in the table's order.
std::span<const BridgeFunctionDoc> BridgeFunctionDocs();

// The handlers of lumo.events, in the page script's order.
std::span<const BridgeEventDoc> BridgeEventDocs();

// The TypeScript declarations of window.lumo (the text of lumo.d.ts).
std::string BridgeTypeScriptDeclarations();

// The API reference in Markdown (the text of docs/api.md).
std::string BridgeApiReference();

}  // namespace lumo
