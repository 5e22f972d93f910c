// The arguments of the browser control's events that carry more than values: the handler
// reads them and writes its answer through WebView2-shaped accessors, each answering an
// HRESULT. The control makes them from what the port reported (port/engine.h), raises its
// event with them, and then hands the answer back to the port.
//
// The rule for answers holds for every one of them: an answer is taken only while the
// handler runs; once it has returned, a write is refused with E_INVALID_STATE and changes
// nothing. A resource request is the exception that proves it: a handler that took a
// deferral may put its response until the deferral completes.
//
// A handler may keep its own shared_ptr to the arguments; reading stays allowed. UI thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "port/engine.h"

namespace lumo {

using port::HRESULT;

// Arguments that carry an answer: once their handler has run, the answer is read and later
// writes are refused.
class AnswerableEventArgs {
 public:
  void Expire() { expired_ = true; }

 protected:
  HRESULT CheckOpen() const { return expired_ ? port::kE_INVALID_STATE : port::kS_OK; }

 private:
  bool expired_ = false;
};

class NavigationStartingEventArgs : public AnswerableEventArgs {
 public:
  explicit NavigationStartingEventArgs(port::NavigationStart navigation)
      : navigation_(std::move(navigation)) {}
  HRESULT get_Uri(std::string* uri) const;
  HRESULT get_IsUserInitiated(bool* value) const;
  HRESULT get_IsRedirected(bool* value) const;
  HRESULT get_NavigationId(uint64_t* id) const;
  HRESULT put_Cancel(bool cancel);
  bool cancel() const { return cancel_; }

 private:
  port::NavigationStart navigation_;
  bool cancel_ = false;
};

class NewWindowRequestedEventArgs : public AnswerableEventArgs {
 public:
  explicit NewWindowRequestedEventArgs(port::NewWindowRequest request)
      : request_(std::move(request)) {}
  HRESULT get_Uri(std::string* uri) const;
  HRESULT get_IsUserInitiated(bool* value) const;
  // Handled: the engine opens no window of its own.
  HRESULT put_Handled(bool handled);
  bool handled() const { return handled_; }

 private:
  port::NewWindowRequest request_;
  bool handled_ = false;
};

// A request of the page, as the resource filter sees it.
class WebResourceRequest {
 public:
  explicit WebResourceRequest(port::ResourceRequest request) : request_(std::move(request)) {}
  HRESULT get_Uri(std::string* uri) const;
  HRESULT get_Method(std::string* method) const;
  HRESULT GetHeader(const std::string& name, std::string* value) const;

 private:
  port::ResourceRequest request_;
};

// Lets a handler answer after it returns (reading a file on another thread, say). Completing
// it, or dropping it, hands the response put so far to the engine. UI thread only.
class Deferral {
 public:
  virtual ~Deferral() = default;
  virtual HRESULT Complete() = 0;
};

// The request is answered once: when the handler returns, or, when it took a deferral, when
// that completes (or is dropped). A request left without a response goes on to the network
// (or fails, for the app's scheme).
class WebResourceRequestedEventArgs
    : public AnswerableEventArgs,
      public std::enable_shared_from_this<WebResourceRequestedEventArgs> {
 public:
  WebResourceRequestedEventArgs(const port::ResourceRequest& request, port::Responder respond);
  ~WebResourceRequestedEventArgs();
  HRESULT get_Request(std::shared_ptr<WebResourceRequest>* request) const;
  HRESULT get_ResourceContext(port::ResourceContext* context) const;
  HRESULT put_Response(port::ResourceResponse response);
  // One deferral per request, taken while the handler runs.
  HRESULT GetDeferral(std::shared_ptr<Deferral>* deferral);

  // The handler has returned: answers now unless a deferral holds the answer back.
  void HandlerReturned();
  void Answer();

 private:
  std::shared_ptr<WebResourceRequest> request_;
  port::ResourceContext context_;
  port::Responder respond_;
  std::optional<port::ResourceResponse> response_;
  bool deferred_ = false;
  bool answered_ = false;
};

class ScriptDialogOpeningEventArgs : public AnswerableEventArgs {
 public:
  explicit ScriptDialogOpeningEventArgs(port::ScriptDialog dialog) : dialog_(std::move(dialog)) {}
  HRESULT get_Uri(std::string* uri) const;
  HRESULT get_Kind(port::ScriptDialogKind* kind) const;
  HRESULT get_Message(std::string* message) const;
  HRESULT get_DefaultText(std::string* text) const;
  HRESULT put_ResultText(const std::string& text);
  HRESULT Accept();
  const port::ScriptDialogAnswer& answer() const { return answer_; }

 private:
  port::ScriptDialog dialog_;
  port::ScriptDialogAnswer answer_;
};

class PermissionRequestedEventArgs : public AnswerableEventArgs {
 public:
  explicit PermissionRequestedEventArgs(port::PermissionRequest request)
      : request_(std::move(request)) {}
  HRESULT get_Uri(std::string* uri) const;
  HRESULT get_PermissionKind(port::PermissionKind* kind) const;
  HRESULT get_IsUserInitiated(bool* value) const;
  HRESULT put_State(port::PermissionState state);
  port::PermissionState state() const { return state_; }

 private:
  port::PermissionRequest request_;
  port::PermissionState state_ = port::PermissionState::kDefault;
};

class WebMessageReceivedEventArgs {
 public:
  explicit WebMessageReceivedEventArgs(port::WebMessage message) : message_(std::move(message)) {}
  // The URI of the document that posted the message.
  HRESULT get_Source(std::string* source) const;
  // The message as JSON text, whatever value was posted.
  HRESULT get_WebMessageAsJson(std::string* json) const;
  // The message when the page posted a string; E_INVALIDARG for any other value.
  HRESULT TryGetWebMessageAsString(std::string* text) const;
  // Whether the engine holds back its further reports until this one's handler returns: a
  // handler that may run long or open a nested loop then answers from a later turn of the loop.
  bool InsideEngineCallback() const { return message_.inside_engine_callback; }

 private:
  port::WebMessage message_;
};

}  // namespace lumo
