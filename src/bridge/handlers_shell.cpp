// Shell and system functions: programs, documents and the file manager, command lines with their
// output, the desktop's window captions, and ending the session. The operating-system work is the
// port's; a refusal is answered with the system's reason.
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/bridge_module.h"

namespace lumo {
namespace {

BridgeReply EndSession(port::Platform& platform, port::SessionAction action) {
  const Status st = platform.EndSession(action);
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::True();
}

}  // namespace

BridgeReply BridgeModule::CallSystemLogoff(const BridgeRequest&) {
  return EndSession(platform_, port::SessionAction::kLogOff);
}

BridgeReply BridgeModule::CallSystemReboot(const BridgeRequest&) {
  return EndSession(platform_, port::SessionAction::kReboot);
}

BridgeReply BridgeModule::CallSystemShutdown(const BridgeRequest&) {
  return EndSession(platform_, port::SessionAction::kPowerOff);
}

BridgeReply BridgeModule::CallShellExecute(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  const std::string arguments = ReadArgString(request.data, "arguments");
  const Status st = platform_.ShellExecute(file_path, arguments);
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallShellExplore(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  const Status st = platform_.ShowInFileManager(file_path);
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::True();
}

// The command runs on a thread of its own so that the window stays responsive however long it
// takes; the page gets its one reply when the command has ended. A command that fails or cannot
// start still answers its (possibly empty) output as a success.
BridgeReply BridgeModule::CallShellCommand(const BridgeRequest& request) {
  port::CommandSpec command;
  command.command = ReadArgString(request.data, "command");
  if (command.command.empty()) return BridgeReply::Failure("Missing command");
  command.working_folder = ReadArgString(request.data, "workingDir");
  command.show_window = ReadArgString(request.data, "showWindow", "false") == "true";

  ReplyLater reply_later = DeferReply(request);
  port::Platform* platform = &platform_;
  std::thread([platform, command = std::move(command), reply_later = std::move(reply_later)] {
    std::string output;
    platform->RunCommandOutput(command, &output);
    reply_later(BridgeReply::String(output));
  }).detach();
  return BridgeReply::Deferred();
}

BridgeReply BridgeModule::CallShellWindows(const BridgeRequest&) {
  std::vector<std::string> captions;
  platform_.TopLevelWindowCaptions(&captions);
  return BridgeReply::StringArray(captions);
}

}  // namespace lumo
