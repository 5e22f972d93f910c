// Dialog, file and folder functions: the system's file dialogs, simple file operations,
// extraction from the application archive and the user's well-known folders.
#include "bridge/browser_external_module.h"

namespace lumo {

BridgeReply TBrowserExternalModule::CallDialogsOpenFile(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallDialogsSaveFile(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallDialogsSelFolder(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFilesFileExists(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFilesDeleteFile(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFilesWriteTextFile(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFilesExtractFile(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersDirExists(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersDeleteDir(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersGetTempDir(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersGetUserDocumentsDir(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersGetUserDesktopDir(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersGetAppExecutableDir(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

BridgeReply TBrowserExternalModule::CallFoldersGetAppDataDir(const BridgeRequest&) {
  return BridgeReply::Failure("Not implemented yet");
}

std::string TBrowserExternalModule::ResolveAppPath(const std::string& path) const {
  return path;
}

}  // namespace lumo
