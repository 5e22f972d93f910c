// Application and window functions: full screen, arguments, and the main window's style, state,
// title, zoom, bounds and border.
#include "bridge/browser_external_module.h"

namespace lumo {

BridgeReply TBrowserExternalModule::CallAppEnterFullscreen(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallAppExitFullscreen(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallAppGetArgs(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowGetStyle(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowSetStyle(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowGetState(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowSetState(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowGetTitle(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowSetTitle(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowGetZoom(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowSetZoom(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowGetSize(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowSetSize(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowGetBorder(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallWindowSetBorder(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

}  // namespace lumo
