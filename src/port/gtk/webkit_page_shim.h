// The page side of web messages on WebKit: the scripts that give every
// document `window.chrome.webview` (postMessage, message events) over a
// WebKit script message handler, and the script that delivers a message from
// the host.
//
// Only messages bearing a per-view secret count as the top document's:
// WebKit exposes the script message handler to every frame, and the windows a
// page opens share the opener's user scripts and channel. The secret reaches
// the top document of the host's own view only, by a script the host runs in
// that view (ArmShimScript). Frames get a shim whose postMessage goes
// nowhere, as messages of frames are not the web view's messages.
//
// Plain text builders; any thread.
#pragma once

#include <string>

namespace lumo::port {

// The name of the script message handler the shim posts to.
inline constexpr char kMessageHandlerName[] = "lumo";

// The shim of the top frame. It first posts {h: true} (hello: arm me); each
// message then reaches the handler as an object {t: the secret, j: JSON text,
// s: whether a string was posted, u: the document's URL}.
std::string TopFrameShimScript();

// Script that hands the secret (hex digits) to the top document's shim; a
// shim already armed keeps its secret.
std::string ArmShimScript(const std::string& token);

// The shim of the other frames: defines `window.chrome.webview` when missing.
std::string FrameShimScript();

// Script that dispatches a message event whose data is the parsed `json` to
// the top document's listeners; `json` must be valid JSON text.
std::string DispatchMessageScript(const std::string& json);

// A fresh random secret (hex digits).
std::string NewShimToken();

}  // namespace lumo::port
