/*
 * Carries values between an event's handler and the port. Getters copy stored fields out through
 * Give or run a reader of the port through Read, while setters ask CheckOpen first and then record
 * the answer in the arguments, where the control picks it up. Resource requests call their
 * responder directly, from Answer, which HandlerReturned, a completed deferral and the destructor
 * can all reach; answered_ lets only the first of them through. A deferral shares ownership of its
 * arguments, so they stay alive after the handler until it completes or is dropped.
 */
#include "browser/browser_events.h"

#include <functional>
#include <utility>

namespace lumo {
namespace {

using port::kE_INVALIDARG;
using port::kE_INVALID_STATE;
using port::kS_OK;
using port::Succeeded;

// Copies the value out, so the caller's copy stays independent of the arguments. A null output is
// refused before anything is written.
template <typename T>
HRESULT Give(T* out, const T& value) {
  if (out == nullptr) return kE_INVALIDARG;
  *out = value;
  return kS_OK;
}

// A reader the port gave, or E_INVALIDARG without one; the output is cleared on failure.
template <typename Reader>
HRESULT Read(const Reader& reader, std::string* out) {
  if (out == nullptr) return kE_INVALIDARG;
  // An empty reader is told apart here, since calling an empty std::function would throw.
  const HRESULT hr = reader ? reader(out) : kE_INVALIDARG;
  if (!Succeeded(hr)) out->clear();
  return hr;
}

// Keeps the arguments alive through args_, which doubles as the state: set while the answer is
// pending, null once completed. The destructor completes too, so a dropped deferral still answers;
// after an explicit Complete that second call finds args_ null and does nothing.
class ResourceDeferral : public Deferral {
 public:
  explicit ResourceDeferral(std::shared_ptr<WebResourceRequestedEventArgs> args)
      : args_(std::move(args)) {}
  ~ResourceDeferral() override { Complete(); }
  HRESULT Complete() override {
    if (!args_) return kE_INVALID_STATE;
    // Moving args_ out before answering makes a Complete called from inside the responder return
    // E_INVALID_STATE, and the local pointer keeps the arguments alive until Answer is done.
    std::shared_ptr<WebResourceRequestedEventArgs> args = std::move(args_);
    args->Answer();
    return kS_OK;
  }

 private:
  std::shared_ptr<WebResourceRequestedEventArgs> args_;
};

}  // namespace

// ---- Navigation, new windows -----------------------------------------------------------------

HRESULT NavigationStartingEventArgs::get_Uri(std::string* uri) const {
  return Give(uri, navigation_.uri);
}
HRESULT NavigationStartingEventArgs::get_IsUserInitiated(bool* value) const {
  return Give(value, navigation_.is_user_initiated);
}
HRESULT NavigationStartingEventArgs::get_IsRedirected(bool* value) const {
  return Give(value, navigation_.is_redirected);
}
HRESULT NavigationStartingEventArgs::get_NavigationId(uint64_t* id) const {
  return Give(id, navigation_.navigation_id);
}
// The last write before the handler returns counts, so false takes back an earlier true.
HRESULT NavigationStartingEventArgs::put_Cancel(bool cancel) {
  if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;
  cancel_ = cancel;
  return kS_OK;
}

HRESULT NewWindowRequestedEventArgs::get_Uri(std::string* uri) const {
  return Give(uri, request_.uri);
}
HRESULT NewWindowRequestedEventArgs::get_IsUserInitiated(bool* value) const {
  return Give(value, request_.is_user_initiated);
}
HRESULT NewWindowRequestedEventArgs::put_Handled(bool handled) {
  if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;
  handled_ = handled;
  return kS_OK;
}

// ---- Resource requests -----------------------------------------------------------------------

HRESULT WebResourceRequest::get_Uri(std::string* uri) const { return Give(uri, request_.uri); }
HRESULT WebResourceRequest::get_Method(std::string* method) const {
  return Give(method, request_.method);
}
HRESULT WebResourceRequest::GetHeader(const std::string& name, std::string* value) const {
  std::function<HRESULT(std::string*)> reader;
  // The lambda captures by reference, which is sound because Read runs it before this method
  // returns. Without a header reader the function stays empty and Read reports E_INVALIDARG.
  if (request_.header) reader = [&](std::string* out) { return request_.header(name, out); };
  return Read(reader, value);
}

// The request is copied into an object of its own, so a handler may keep it after these arguments
// are gone.
WebResourceRequestedEventArgs::WebResourceRequestedEventArgs(const port::ResourceRequest& request,
                                                             port::Responder respond)
    : request_(std::make_shared<WebResourceRequest>(request)),
      context_(request.context),
      respond_(std::move(respond)) {}

// Arguments dropped unanswered (the control went away while its handler ran) still answer
// the engine, which would wait otherwise.
WebResourceRequestedEventArgs::~WebResourceRequestedEventArgs() { Answer(); }

HRESULT WebResourceRequestedEventArgs::get_Request(
    std::shared_ptr<WebResourceRequest>* request) const {
  return Give(request, request_);
}
HRESULT WebResourceRequestedEventArgs::get_ResourceContext(port::ResourceContext* context) const {
  return Give(context, context_);
}
// A later response replaces an earlier one until the answer is sent. With a deferral the expiry
// check is skipped, because HandlerReturned has usually expired the arguments by then; answered_
// alone closes them.
HRESULT WebResourceRequestedEventArgs::put_Response(port::ResourceResponse response) {
  if (answered_) return kE_INVALID_STATE;
  if (!deferred_) {
    if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;
  }
  response_ = std::move(response);
  return kS_OK;
}
HRESULT WebResourceRequestedEventArgs::GetDeferral(std::shared_ptr<Deferral>* deferral) {
  if (deferral == nullptr) return kE_INVALIDARG;
  if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;  // only while the handler runs
  // deferred_ is never reset, so a second deferral is refused even after the first has completed.
  // shared_from_this needs the arguments to be owned by a shared_ptr.
  if (deferred_) return kE_INVALID_STATE;
  deferred_ = true;
  *deferral = std::make_shared<ResourceDeferral>(shared_from_this());
  return kS_OK;
}
void WebResourceRequestedEventArgs::HandlerReturned() {
  Expire();
  if (!deferred_) Answer();
}
void WebResourceRequestedEventArgs::Answer() {
  if (answered_) return;
  // Set before the responder runs, so a call that comes back here during it returns at once.
  answered_ = true;
  port::Responder respond = std::move(respond_);
  // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
  respond_ = nullptr;
  if (respond) respond(std::move(response_));
}

// ---- Script dialogs, permissions -------------------------------------------------------------

HRESULT ScriptDialogOpeningEventArgs::get_Uri(std::string* uri) const {
  return Give(uri, dialog_.uri);
}
HRESULT ScriptDialogOpeningEventArgs::get_Kind(port::ScriptDialogKind* kind) const {
  return Give(kind, dialog_.kind);
}
HRESULT ScriptDialogOpeningEventArgs::get_Message(std::string* message) const {
  return Give(message, dialog_.message);
}
HRESULT ScriptDialogOpeningEventArgs::get_DefaultText(std::string* text) const {
  return Give(text, dialog_.default_text);
}
// Records the text only; accepting the dialog takes a separate call to Accept, in either order.
HRESULT ScriptDialogOpeningEventArgs::put_ResultText(const std::string& text) {
  if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;
  answer_.result_text = text;
  return kS_OK;
}
HRESULT ScriptDialogOpeningEventArgs::Accept() {
  if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;
  answer_.accepted = true;
  return kS_OK;
}

HRESULT PermissionRequestedEventArgs::get_Uri(std::string* uri) const {
  return Give(uri, request_.uri);
}
HRESULT PermissionRequestedEventArgs::get_PermissionKind(port::PermissionKind* kind) const {
  return Give(kind, request_.kind);
}
HRESULT PermissionRequestedEventArgs::get_IsUserInitiated(bool* value) const {
  return Give(value, request_.is_user_initiated);
}
HRESULT PermissionRequestedEventArgs::put_State(port::PermissionState state) {
  if (HRESULT hr = CheckOpen(); !Succeeded(hr)) return hr;
  // An enum can hold a number outside its named values, so anything but these three is refused and
  // the earlier state stays.
  if (state != port::PermissionState::kDefault && state != port::PermissionState::kAllow &&
      state != port::PermissionState::kDeny) {
    return kE_INVALIDARG;
  }
  state_ = state;
  return kS_OK;
}

// ---- Web messages ----------------------------------------------------------------------------

HRESULT WebMessageReceivedEventArgs::get_Source(std::string* source) const {
  return Give(source, message_.source);
}
HRESULT WebMessageReceivedEventArgs::get_WebMessageAsJson(std::string* json) const {
  return Read(message_.json, json);
}
HRESULT WebMessageReceivedEventArgs::TryGetWebMessageAsString(std::string* text) const {
  return Read(message_.text, text);
}

}  // namespace lumo
