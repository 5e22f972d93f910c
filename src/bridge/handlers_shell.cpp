// Shell and system functions: programs, documents and the file manager, command lines with
// their output, the desktop's window captions, and ending the session.
#include "bridge/browser_external_module.h"

namespace lumo {

BridgeReply TBrowserExternalModule::CallSystemLogoff(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallSystemReboot(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallSystemShutdown(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallShellExecute(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallShellExplore(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallShellCommand(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallShellWindows(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

}  // namespace lumo
