// WebKit's automation for the gtk port: with LUMO_AUTOMATION=1 in the environment, and only then,
// a WebDriver session (WebKitWebDriver, which starts the runtime with WEBKIT_INSPECTOR_SERVER
// set) may drive the main window's web view. Without it the inspector variables are removed
// before WebKit reads them, so nothing is opened to a remote inspector.
// UI thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace lumo::port {

// Called once, before the process's first web context exists: whether automation was asked for;
// without it the remote-inspector variables are dropped from the environment.
bool PrepareAutomation();

// Lets WebDriver sessions start on `context` (the first context made with automation on):
// a session learns the application (name "lumo", the runtime's version) and is handed the
// main window's web view.
void AllowAutomation(WebKitWebContext* context);

// Called when the app's windows are gone: while a WebDriver session is on, runs the loop until the
// driver ends it (at most a few seconds), so that the driver sees the app's window close and the
// session end cleanly instead of a lost connection.
void FinishAutomation();

// The first web view made in an automated context: the main window's. Sessions drive it.
void OfferAutomatedView(WebKitWebView* view);

}  // namespace lumo::port
