// Clipboard functions: the system clipboard's text, read and written through the port.
#include <string>

#include "bridge/bridge_module.h"

namespace lumo {

BridgeReply BridgeModule::CallClipboardReadText(const BridgeRequest&) {
  std::string text;
  if (const Status st = platform_.ReadClipboardText(&text); !st.ok()) {
    return BridgeReply::Failure(st.message());
  }
  return BridgeReply::String(text);
}

// `text` must be given (an empty text empties the clipboard): a misspelt argument must not
// wipe what the user copied.
BridgeReply BridgeModule::CallClipboardWriteText(const BridgeRequest& request) {
  if (!HasArg(request.data, "text")) return BridgeReply::Failure("Missing text");
  if (const Status st = platform_.WriteClipboardText(ReadArgString(request.data, "text"));
      !st.ok()) {
    return BridgeReply::Failure(st.message());
  }
  return BridgeReply::True();
}

}  // namespace lumo
