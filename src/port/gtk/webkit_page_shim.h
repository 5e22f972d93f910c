// The page side of web messages on WebKit: the scripts that give every
// document `window.chrome.webview` (postMessage, message events) over a
// WebKit script message handler, and the script that delivers a message from
// the host.
//
// The top frame's shim carries a per-view secret: WebKit exposes the script
// message handler to every frame, and only messages bearing the secret count
// as the top document's. Frames get a shim whose postMessage goes nowhere, as
// messages of frames are not the web view's messages.
//
// Plain text builders; any thread.
#pragma once

#include <string>

namespace lumo::port {

// The name of the script message handler the shim posts to.
inline constexpr char kMessageHandlerName[] = "lumo";

// The shim of the top frame. Each posted message reaches the handler as an
// object {t: token, j: JSON text, s: whether a string was posted, u: the
// document's URL}.
std::string TopFrameShimScript(const std::string& token);

// The shim of the other frames: defines `window.chrome.webview` when missing.
std::string FrameShimScript();

// Script that dispatches a message event whose data is the parsed `json` to
// the top document's listeners; `json` must be valid JSON text.
std::string DispatchMessageScript(const std::string& json);

// A fresh random secret (hex digits).
std::string NewShimToken();

}  // namespace lumo::port
