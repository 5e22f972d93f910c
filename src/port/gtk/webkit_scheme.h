// The app scheme `lumo:` on a WebKit context: its registration (with the
// security properties that let the application's pages fetch, import and
// frame each other) and the answers to its requests.
//
// A request of a web view goes to that view's WebKitBrowser, which reports it
// to the view's client when a filter matches and may get a response. A
// request left without a response is what the application would get from the
// disk through file:///: the file at the path, when it exists, else a 404
// answer. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "port/engine.h"

namespace lumo::port {

// Registers the scheme and its security properties on `context`, once per context.
void RegisterAppScheme(WebKitWebContext* context);

// Answers `request` with `response` (status, reason, headers, body); a status out of
// 100-999 fails the request.
void FinishWithResponse(WebKitURISchemeRequest* request, ResourceResponse response);

}  // namespace lumo::port
