// Registry functions: string values under the current user's registry keys.
#include "bridge/browser_external_module.h"

namespace lumo {

BridgeReply TBrowserExternalModule::CallRegistryWriteValue(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallRegistryReadValue(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallRegistryValueExist(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallRegistryDeleteValue(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallRegistryKeyExist(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallRegistryDeleteKey(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

}  // namespace lumo
