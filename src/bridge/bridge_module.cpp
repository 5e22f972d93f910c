#include "bridge/bridge_module.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "bridge/dev_reports.h"
#include "util/str_utils.h"

namespace lumo {
namespace {

constexpr std::string_view kNotImplemented = "Not implemented yet";

BridgeReply NotImplemented(BridgeModule&, const BridgeRequest&) {
  return BridgeReply::Failure(kNotImplemented);
}

}  // namespace

BridgeModule::BridgeModule(port::Platform& platform)
    : platform_(platform), reply_gate_(std::make_shared<ReplyGate>()) {
  reply_gate_->platform = &platform;
  for (const BridgeFunction& function : BridgeFunctions()) {
    handlers_.emplace(function.id, Entry{&function, NotImplemented});
  }
  RegisterHandlers();
}

BridgeModule::~BridgeModule() {
  ReleaseMenus();
  // Replies still being prepared on other threads are dropped from now on.
  const std::lock_guard<std::mutex> lock(reply_gate_->mutex);
  reply_gate_->platform = nullptr;
}

// One line per function.
// enterFullscreen, exitFullscreen and setBorder answer true once their work is done.
void BridgeModule::RegisterHandlers() {
  SetHandler(10001, &BridgeModule::CallHello);
  SetHandler(10002, &BridgeModule::CallIsRuntime);
  SetHandler(11001, &BridgeModule::CallSystemLogoff);
  SetHandler(11002, &BridgeModule::CallSystemReboot);
  SetHandler(11003, &BridgeModule::CallSystemShutdown);
  SetHandler(11004, &BridgeModule::CallSystemNotification);
  SetHandler(12001, &BridgeModule::CallMainMenuSetItems);
  SetHandler(12002, &BridgeModule::CallMainMenuUpdateItem);
  SetHandler(13001, &BridgeModule::CallRegistryWriteValue);
  SetHandler(13002, &BridgeModule::CallRegistryReadValue);
  SetHandler(13003, &BridgeModule::CallRegistryValueExist);
  SetHandler(13004, &BridgeModule::CallRegistryDeleteValue);
  SetHandler(13005, &BridgeModule::CallRegistryKeyExist);
  SetHandler(13006, &BridgeModule::CallRegistryDeleteKey);
  SetHandler(14001, &BridgeModule::CallTrayMenuShowIcon);
  SetHandler(14002, &BridgeModule::CallTrayMenuHideIcon);
  SetHandler(14003, &BridgeModule::CallTrayMenuSetItems);
  SetHandler(14004, &BridgeModule::CallTrayMenuUpdateItem);
  SetHandler(15001, &BridgeModule::CallClipboardReadText);
  SetHandler(15002, &BridgeModule::CallClipboardWriteText);
  SetHandler(20001, &BridgeModule::CallDialogsOpenFile);
  SetHandler(20002, &BridgeModule::CallDialogsSaveFile);
  SetHandler(20003, &BridgeModule::CallDialogsSelFolder);
  SetHandler(30001, &BridgeModule::CallFilesFileExists);
  SetHandler(30002, &BridgeModule::CallFilesDeleteFile);
  SetHandler(30003, &BridgeModule::CallFilesWriteTextFile);
  SetHandler(30004, &BridgeModule::CallFilesExtractFile);
  SetHandler(30005, &BridgeModule::CallFilesReadTextFile);
  SetHandler(30006, &BridgeModule::CallFilesReadBinaryFile);
  SetHandler(30007, &BridgeModule::CallFilesWriteBinaryFile);
  SetHandler(30008, &BridgeModule::CallFilesCopyFile);
  SetHandler(30009, &BridgeModule::CallFilesMoveFile);
  SetHandler(30010, &BridgeModule::CallFilesGetInfo);
  SetHandler(40001, &BridgeModule::CallFoldersDirExists);
  SetHandler(40002, &BridgeModule::CallFoldersDeleteDir);
  SetHandler(40003, &BridgeModule::CallFoldersGetTempDir);
  SetHandler(40004, &BridgeModule::CallFoldersGetUserDocumentsDir);
  SetHandler(40005, &BridgeModule::CallFoldersGetUserDesktopDir);
  SetHandler(40006, &BridgeModule::CallFoldersGetAppExecutableDir);
  SetHandler(40007, &BridgeModule::CallFoldersGetAppDataDir);
  SetHandler(40008, &BridgeModule::CallFoldersList);
  SetHandler(40009, &BridgeModule::CallFoldersCreate);
  SetHandler(50001, &BridgeModule::CallAppClose);
  SetHandler(50002, &BridgeModule::CallAppInFullscreen);
  SetHandler(50003, &BridgeModule::CallAppEnterFullscreen);
  SetHandler(50004, &BridgeModule::CallAppExitFullscreen);
  SetHandler(50005, &BridgeModule::CallAppGetArgs);
  SetHandler(50006, &BridgeModule::CallAppGetVersion);
  SetHandler(60001, &BridgeModule::CallWindowGetStyle);
  SetHandler(60002, &BridgeModule::CallWindowSetStyle);
  SetHandler(60003, &BridgeModule::CallWindowGetState);
  SetHandler(60004, &BridgeModule::CallWindowSetState);
  SetHandler(60005, &BridgeModule::CallWindowGetTitle);
  SetHandler(60006, &BridgeModule::CallWindowSetTitle);
  SetHandler(60007, &BridgeModule::CallWindowGetZoom);
  SetHandler(60008, &BridgeModule::CallWindowSetZoom);
  SetHandler(60009, &BridgeModule::CallWindowGetSize);
  SetHandler(60010, &BridgeModule::CallWindowSetSize);
  SetHandler(60011, &BridgeModule::CallWindowGetBorder);
  SetHandler(60012, &BridgeModule::CallWindowSetBorder);
  SetHandler(70001, &BridgeModule::CallShellExecute);
  SetHandler(70002, &BridgeModule::CallShellExplore);
  SetHandler(70003, &BridgeModule::CallShellCommand);
  SetHandler(70004, &BridgeModule::CallShellWindows);
  SetHandler(80001, &BridgeModule::CallThemesGetTheme);
  SetHandler(80002, &BridgeModule::CallThemesGetThemes);
  SetHandler(80003, &BridgeModule::CallThemesSetTheme);
  SetHandler(90001, &BridgeModule::CallBase64DecodeToFile);
}

Status BridgeModule::SetHandler(int32_t id, Handler handler) {
  const auto it = handlers_.find(id);
  if (it == handlers_.end()) {
    return Status::InvalidArgument("No bridge function has the ID " + std::to_string(id));
  }
  it->second.handler = handler ? std::move(handler) : Handler(NotImplemented);
  return Status::Ok();
}

// ---- Dispatcher ------------------------------------------------------------------------------

void BridgeModule::EdgeBrowserWebMessageReceived(
    const std::shared_ptr<WebMessageReceivedEventArgs>& args) noexcept {
  try {
    if (args) Dispatch(args);
  } catch (...) {
    // Handler errors are answered inside Answer; what reaches here comes from the engine or the
    // host themselves (e.g. out of memory) and must not unwind into the engine's call frames.
  }
}

void BridgeModule::Dispatch(const std::shared_ptr<WebMessageReceivedEventArgs>& args) {
  // Documents of other origins (a remote page, a frame) never reach a native function.
  std::string source;
  if (!port::Succeeded(args->get_Source(&source))) return;
  if (!IsAppOrigin(source) && !IsSameOrigin(source, dev_origin_)) return;

  // Outside runtime mode the page form injects a click listener that posts this plain string;
  // it asks for the keyboard focus and is no request.
  if (!IsRuntime()) {
    std::string text;
    if (port::Succeeded(args->TryGetWebMessageAsString(&text)) &&
        text == kWebBrowserClickedMessage) {
      if (browser_form_ != nullptr) browser_form_->FocusBrowser();
      return;
    }
  }

  std::string message;
  if (!port::Succeeded(args->get_WebMessageAsJson(&message))) return;
  if (!dev_app_folder_.empty()) {
    if (const std::optional<std::string> line = DevReportLine(message)) {
      std::fprintf(stderr, "lumo dev: %s\n", line->c_str());
      return;
    }
  }
  const BridgeEnvelope envelope = ReadEnvelope(message);
  if (!envelope.uuid) return;  // nobody to answer
  if (!envelope.error.empty()) {
    PostReply(*envelope.uuid, StrUtils::StringToJsonString(envelope.error), false);
    return;
  }
  const auto it = handlers_.find(envelope.id);
  if (it == handlers_.end()) {
    PostReply(*envelope.uuid,
              StrUtils::StringToJsonString("Unknown function ID: " + std::to_string(envelope.id)),
              false);
    return;
  }
  // A copy: the handler may replace handlers or destroy the module while it runs.
  const Entry entry = it->second;
  // Handlers may run nested loops (modal dialogs), and an engine whose event handler is still
  // running holds back what the page sends meanwhile (its title changes, its next messages) until
  // the handler ends. A message reported from inside the engine's callback is therefore answered
  // from a later turn of the UI loop; one reported after the callback has returned, at once.
  if (!args->InsideEngineCallback()) {
    Answer(entry, *envelope.uuid, envelope.data);
    return;
  }
  const std::weak_ptr<const bool> alive = alive_;
  platform_.PostTask([this, alive, entry, uuid = *envelope.uuid, data = envelope.data] {
    if (!alive.expired()) Answer(entry, uuid, data);
  });
}

void BridgeModule::Answer(const Entry& entry, const std::string& uuid, const nlohmann::json& data) {
  const BridgeFunction& function = *entry.function;
  const std::weak_ptr<const bool> alive = alive_;
  BridgeReply reply = BridgeReply::None();
  try {
    if (function.runtime_only && !IsRuntime()) {
      const std::string text = RuntimeOnlyMessage(function);
      port::MessageDialogSpec request;
      request.caption = main_form_ != nullptr ? main_form_->Caption() : std::string();
      request.text = text;
      request.type = port::DialogType::kCustom;
      request.buttons = {{port::DialogButton::kOk, "OK", port::kMrOk}};
      request.escape_result = port::kMrOk;
      platform_.ShowMessageDialog(request);
      reply = BridgeReply::Failure(text);
    } else {
      reply = entry.handler(*this, BridgeRequest{function, uuid, data});
    }
  } catch (const std::exception& error) {
    const std::string_view text = error.what();
    reply = BridgeReply::Failure(text.empty() ? std::string(function.handler_name) + " failed"
                                              : std::string(text));
  } catch (...) {
    reply = BridgeReply::Failure(std::string(function.handler_name) + " failed");
  }
  // A modal dialog's nested loop, or the close request, may have destroyed the module.
  if (alive.expired()) return;
  PostHandlerReply(function, uuid, std::move(reply));
}

void BridgeModule::PostHandlerReply(const BridgeFunction& function, const std::string& uuid,
                                    BridgeReply reply) {
  if (reply.kind() == BridgeReply::Kind::kNone || reply.kind() == BridgeReply::Kind::kDeferred) {
    return;
  }
  if (!reply.well_formed() && !nlohmann::json::accept(reply.result())) {
    // The engine would refuse the reply and the page would wait forever.
    reply = BridgeReply::Failure(std::string(function.handler_name) +
                                 " answered a result that is not JSON");
  }
  PostReply(uuid, reply.result(), reply.kind() == BridgeReply::Kind::kSuccess);
}

BridgeReply BridgeModule::RunFileJob(const BridgeRequest& request,
                                     std::function<BridgeReply()> job) {
  if (!file_worker_) file_worker_ = std::make_unique<WorkerPool>(1);
  file_worker_->Submit([reply_later = DeferReply(request), job = std::move(job),
                        handler = request.function.handler_name] {
    BridgeReply reply = BridgeReply::None();
    try {
      reply = job();
    } catch (const std::exception& error) {
      // Out of memory for a large file, most likely: the page hears of it all the same.
      reply = BridgeReply::Failure(std::string(handler) + " failed: " + error.what());
    } catch (...) {
      reply = BridgeReply::Failure(std::string(handler) + " failed");
    }
    try {
      reply_later(std::move(reply));
    } catch (...) {
      // Posting failed for want of memory; an exception must not end the worker thread.
    }
  });
  return BridgeReply::Deferred();
}

BridgeModule::ReplyLater BridgeModule::DeferReply(const BridgeRequest& request) {
  const std::weak_ptr<const bool> alive = alive_;
  const std::shared_ptr<ReplyGate> gate = reply_gate_;
  const BridgeFunction* function = &request.function;
  return [this, alive, gate, function, uuid = request.uuid](BridgeReply reply) {
    // Called from any thread: the gate says whether the module (and so the platform it posts
    // through) is still there, and keeps it so while the task is posted.
    const std::lock_guard<std::mutex> lock(gate->mutex);
    if (gate->platform == nullptr) return;
    gate->platform->PostTask([this, alive, function, uuid, reply = std::move(reply)]() mutable {
      if (alive.expired()) return;
      PostHandlerReply(*function, uuid, std::move(reply));
    });
  };
}

void BridgeModule::PostReply(const std::string& uuid, const std::string& result, bool success) {
  // A reply that cannot be posted (no web view, an engine error) is lost: the page is gone or
  // going, and there is nobody else to tell.
  if (const std::shared_ptr<port::WebView> web_view = CurrentWebView()) {
    web_view->PostWebMessageAsJson(BuildReplyJson(uuid, result, success));
  }
}

std::shared_ptr<port::WebView> BridgeModule::CurrentWebView() const {
  return browser_form_ != nullptr ? browser_form_->WebView() : nullptr;
}

// ---- Host-to-page events ---------------------------------------------------------------------

void BridgeModule::ExecutePageScript(std::string_view script) noexcept {
  try {
    if (const std::shared_ptr<port::WebView> web_view = CurrentWebView()) {
      // Neither awaited nor read: the page's handlers answer through their own requests.
      web_view->ExecuteScript(std::string(script), [](port::HRESULT, const std::string&) {});
    }
  } catch (...) {
    // Called from window, menu and notification events: nothing may unwind into them.
  }
}

void BridgeModule::CloseQuery() noexcept { ExecutePageScript(kCloseQueryScript); }

void BridgeModule::MainMenuItemClick(int item_id) noexcept {
  try {
    ExecutePageScript(MainMenuItemClickScript(item_id));
  } catch (...) {
  }
}

void BridgeModule::TrayMenuItemClick(int item_id) noexcept {
  try {
    ExecutePageScript(TrayMenuItemClickScript(item_id));
  } catch (...) {
  }
}

void BridgeModule::TrayIconClick() noexcept { ExecutePageScript(kTrayIconClickScript); }

void BridgeModule::SecondInstance(const std::vector<std::string>& arguments) noexcept {
  try {
    ExecutePageScript(SecondInstanceScript(arguments));
  } catch (...) {
  }
}

void BridgeModule::NotificationCenterReceiveLocalNotification(const std::string& name) noexcept {
  try {
    ExecutePageScript(NotificationClickScript(name));
  } catch (...) {
  }
}

// ---- Handlers --------------------------------------------------------------------------------

BridgeReply BridgeModule::CallHello(const BridgeRequest&) {
  return BridgeReply::String(kBridgeVersion);
}

BridgeReply BridgeModule::CallIsRuntime(const BridgeRequest&) {
  return BridgeReply::Boolean(IsRuntime());
}

BridgeReply BridgeModule::CallAppClose(const BridgeRequest& request) {
  // The close query's script sends this request itself, with a reason, when the page's
  // handler failed: the window closes, and the developer learns why.
  if (const std::string reason = ReadArgString(request.data, "reason", ""); !reason.empty()) {
    std::fprintf(stderr, "lumo: the page's close handler failed, so the window closes: %s\n",
                 reason.c_str());
  }
  if (!on_app_close_request_) {
    // Nothing closes, so the page must not wait for the window to go.
    return BridgeReply::Failure("The window cannot be closed: no close handler is set");
  }
  // The handler may destroy this module: copy it first, touch nothing afterwards.
  const std::function<void()> close_request = on_app_close_request_;
  close_request();
  return BridgeReply::None();
}

BridgeReply BridgeModule::CallAppInFullscreen(const BridgeRequest&) {
  return BridgeReply::Boolean(in_fullscreen_);
}

}  // namespace lumo
