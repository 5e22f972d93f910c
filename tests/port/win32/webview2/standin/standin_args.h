// The stand-in page's event arguments and what they hand out: the request of the resource
// filter with its headers, and deferrals.
//
// An argument object is made for one raising of one event and handed to every handler; a
// handler may keep a reference to it (and answer later through a deferral). Setters are safe from
// any thread, since a host may answer a deferred request from a worker; everything else belongs
// to the environment's thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "port/win32/webview2/standin/standin_response.h"
#include "port/win32/webview2/standin/standin_support.h"

namespace lumo::webview2_standin {

// ---- Deferrals ------------------------------------------------------------------------------

// One deferral handed out. Complete may be called once, from any thread; a deferral released
// without Complete counts as completed (the handler gave up its answer).
class FakeDeferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  // The flag is shared with the DeferralSet that made this object, so a handler may keep the
  // deferral after the event's arguments are gone, and the set may still read the flag after the
  // deferral is gone.
  explicit FakeDeferral(std::shared_ptr<std::atomic<bool>> completed)
      : completed_(std::move(completed)) {}
  // Covers the handler that drops its deferral unanswered; after a Complete the flag is already
  // true and storing it again changes nothing.
  ~FakeDeferral() override { completed_->store(true); }

  HRESULT STDMETHODCALLTYPE Complete() override {
    // exchange returns the previous value, so the first call sees false and gets S_OK and a second
    // sees true and gets kInvalidState. Of two threads racing here, exactly one gets S_OK.
    return completed_->exchange(true) ? kInvalidState : S_OK;
  }

 private:
  std::shared_ptr<std::atomic<bool>> completed_;
};

// The deferrals of one event: the page goes on once every one has completed.
class DeferralSet {
 public:
  // Records the new deferral's flag before the handler receives the object, so AllCompleted can't
  // overlook a deferral that a handler already holds.
  HRESULT Take(ICoreWebView2Deferral** deferral) {
    if (!deferral) return E_POINTER;
    auto completed = std::make_shared<std::atomic<bool>>(false);
    {
      // The lock covers the list alone; the deferral itself is made outside it and later sets its
      // flag without it.
      std::lock_guard<std::mutex> lock(mutex_);
      states_.push_back(completed);
    }
    *deferral = MakeCom<FakeDeferral>(completed).detach();
    return S_OK;
  }
  // Stays true once a deferral was handed out, even after it completed, because entries are not
  // removed.
  bool Taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !states_.empty();
  }
  // Also true when no deferral was taken, so an event nobody deferred holds nothing up. With two
  // taken and one completed it is false until the other completes or is released.
  bool AllCompleted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& state : states_) {
      if (!state->load()) return false;
    }
    return true;
  }

 private:
  // Guards the vector; the flags in it are atomic and need no lock to be set.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<std::atomic<bool>>> states_;
};

// ---- The request of the resource filter ----------------------------------------------------

class FakeHttpRequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  // The list is taken as given: a name may occur more than once in it, and stays so until
  // SetHeader or RemoveHeader touches that name.
  explicit FakeHttpRequestHeaders(HeaderList headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override;
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
  // Walks every header, where GetHeaders walks those of one name. The lock is held while the
  // iterator is built, so a concurrent SetHeader can't change the list halfway through.
  HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    if (!iterator) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *iterator = MakeCom<FakeHttpHeadersIterator>(headers_).detach();
    return S_OK;
  }

 private:
  // Call with mutex_ held.
  HeaderList Matching(LPCWSTR name) const;

  mutable std::mutex mutex_;
  HeaderList headers_;
};

// The request starts as a GET, and handlers may rewrite its address, method and headers. One
// headers object serves the request for its whole life, so what one handler changes there the next
// one sees.
class FakeWebResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  FakeWebResourceRequest(std::wstring uri, HeaderList headers)
      : uri_(std::move(uri)), headers_(MakeCom<FakeHttpRequestHeaders>(std::move(headers))) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    // Held through the copy, since put_Uri on another thread could replace the string while it is
    // being read.
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyOut(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    uri_ = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyOut(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    if (!method) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    method_ = method;
    return S_OK;
  }
  // A GET has no body.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;
    return S_OK;
  }
  // Accepts a body and drops it: get_Content still answers null afterwards.
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (!headers) return E_POINTER;
    *headers = headers_.get();
    // The caller gets a reference of its own and must release it. No lock is needed, because
    // headers_ is not reassigned after construction.
    headers_->AddRef();
    return S_OK;
  }

 private:
  // Guards uri_ and method_; the headers object has its own mutex.
  std::mutex mutex_;
  std::wstring uri_;
  std::wstring method_ = L"GET";
  ComPtr<FakeHttpRequestHeaders> headers_;
};

// ---- Event arguments -------------------------------------------------------------------------

class FakeWebResourceRequestedEventArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  FakeWebResourceRequestedEventArgs(ComPtr<FakeWebResourceRequest> request,
                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)), context_(context) {}

  // Hands every handler the same request object, with a reference added for the caller.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  // Answers S_OK with a null response until some handler has set one.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *response = response_.get();
    // Done while the lock is held: otherwise a put_Response on another thread could release the
    // last reference between the read and the AddRef.
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier answer, so when several handlers respond the last one counts.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return deferrals_.Take(deferral);
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context) return E_POINTER;
    *context = context_;
    return S_OK;
  }

  // A reference into this object, valid only while the caller keeps the arguments alive.
  const DeferralSet& deferrals() const { return deferrals_; }
  // Returns a counted pointer taken under the lock, so the response stays alive for the caller
  // even if a handler replaces it meanwhile.
  ComPtr<ICoreWebView2WebResourceResponse> response() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
  }

 private:
  ComPtr<FakeWebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  // Guards response_; deferrals_ locks for itself, and the other members don't change after
  // construction.
  mutable std::mutex mutex_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  DeferralSet deferrals_;
};

// Both texts are fixed at construction, so the getters need no lock. The message is kept as JSON
// and unquoted on request: a posted string hi is held with its quotes and read back as hi, while a
// posted 5 can be read only as JSON.
class FakeWebMessageReceivedEventArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeWebMessageReceivedEventArgs(std::wstring source, std::wstring json)
      : source_(std::move(source)), json_(std::move(json)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return CopyOut(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return CopyOut(json_, json);
  }
  // E_INVALIDARG, with no text, when the page posted anything but a string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::wstring json_;
};

// Lets a handler veto a navigation: it calls put_Cancel, and whoever raised the event reads
// cancelled() afterwards. The request headers start out empty, but handlers may add to them.
class FakeNavigationStartingEventArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationStartingEventArgs(std::wstring uri, bool user_initiated, UINT64 navigation_id)
      : uri_(std::move(uri)),
        user_initiated_(user_initiated),
        navigation_id_(navigation_id),
        headers_(MakeCom<FakeHttpRequestHeaders>(HeaderList{})) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return Out(user_initiated_, value);
  }
  // Every navigation is reported as direct; a redirect can't be expressed with these arguments.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return Out(false, value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    if (!headers) return E_POINTER;
    *headers = headers_.get();
    headers_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return Out(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // Any nonzero BOOL counts as true, so get_Cancel gives back exactly TRUE or FALSE. A later
    // handler can withdraw the cancellation by passing FALSE.
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = navigation_id_;
    return S_OK;
  }

  // This event offers no deferral, so a handler has no way to ask for more time before this is
  // read.
  bool cancelled() const { return cancel_; }

 private:
  // Shared by the BOOL getters, so that each checks for null and writes a proper TRUE or FALSE.
  static HRESULT Out(bool value, BOOL* out) {
    if (!out) return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
  }

  std::wstring uri_;
  bool user_initiated_;
  // In WebView2 this id ties the starting, content loading and completed events of one navigation
  // together, so the code that raises them must pass the same value to each.
  UINT64 navigation_id_;
  std::atomic<bool> cancel_{false};
  ComPtr<FakeHttpRequestHeaders> headers_;
};

// Success and status are stored as given and not checked against each other: whoever builds this
// must pass a pair that agrees.
class FakeNavigationCompletedEventArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  FakeNavigationCompletedEventArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                   UINT64 navigation_id)
      : success_(success), status_(status), navigation_id_(navigation_id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    if (!success) return E_POINTER;
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = navigation_id_;
    return S_OK;
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 navigation_id_;
};

// Never claims to be an error page, whatever became of the navigation.
class FakeContentLoadingEventArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit FakeContentLoadingEventArgs(UINT64 navigation_id) : navigation_id_(navigation_id) {}

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = navigation_id_;
    return S_OK;
  }

 private:
  UINT64 navigation_id_;
};

// Holds no state: each change of source is reported as a new document, so a move within the same
// document can't be told apart.
class FakeSourceChangedEventArgs final : public ComObject<ICoreWebView2SourceChangedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
};

// A handler can answer in two independent ways, by supplying a window or by marking the request
// handled; setting one does not set the other. It may take a deferral and answer later.
class FakeNewWindowRequestedEventArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowRequestedEventArgs(std::wstring uri) : uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    new_window_ = ComPtr<ICoreWebView2>(new_window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) override {
    if (!new_window) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *new_window = new_window_.get();
    // The reference is added under the lock, so a put_NewWindow on another thread can't release
    // the window first. The pointer is null, with S_OK, when no window was supplied.
    if (*new_window) (*new_window)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_ ? TRUE : FALSE;
    return S_OK;
  }
  // Always reports a user's gesture, so a window opened by script alone looks the same to the
  // handler.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return deferrals_.Take(deferral);
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override {
    // The pointer is cleared before failing, so a caller that ignores the result finds null and
    // not an indeterminate value.
    if (features) *features = nullptr;
    return E_NOTIMPL;
  }

  // Final only once deferrals() are all completed, since a deferring handler may still set it.
  bool handled() const { return handled_; }
  const DeferralSet& deferrals() const { return deferrals_; }

 private:
  std::wstring uri_;
  // Atomic, so a worker finishing a deferred answer can set it while the environment's thread
  // reads it, without taking mutex_.
  std::atomic<bool> handled_{false};
  std::mutex mutex_;
  ComPtr<ICoreWebView2> new_window_;
  DeferralSet deferrals_;
};

// The handler's decision is held in state_, which stays at DEFAULT when no handler decides; that
// is how no answer is told from an allow or a deny.
class FakePermissionRequestedEventArgs final
    : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  FakePermissionRequestedEventArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : uri_(std::move(uri)), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    // Relies on the enum running DEFAULT, ALLOW, DENY without gaps. A value outside that range is
    // refused and the earlier decision stands.
    if (state < COREWEBVIEW2_PERMISSION_STATE_DEFAULT || state > COREWEBVIEW2_PERMISSION_STATE_DENY)
      return E_INVALIDARG;
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return deferrals_.Take(deferral);
  }

  // Read this after every deferral has completed; before that a handler may still change it.
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  const DeferralSet& deferrals() const { return deferrals_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::atomic<COREWEBVIEW2_PERMISSION_STATE> state_{COREWEBVIEW2_PERMISSION_STATE_DEFAULT};
  DeferralSet deferrals_;
};

// Carries the kind of failure and nothing else, so a handler has to decide from that alone.
class FakeProcessFailedEventArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// A key pressed while the page has the focus: the controller's AcceleratorKeyPressed. The
// physical status is read from the lParam as Windows lays it out.
class FakeAcceleratorKeyPressedEventArgs final
    : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  // The virtual key and the key data are stored separately and neither is derived from the other,
  // so the caller must pass values that describe the same key.
  FakeAcceleratorKeyPressedEventArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key,
                                     INT key_data)
      : kind_(kind), virtual_key_(virtual_key), key_data_(key_data) {}

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtual_key) override {
    if (!virtual_key) return E_POINTER;
    *virtual_key = virtual_key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* key_data) override {
    if (!key_data) return E_POINTER;
    *key_data = key_data_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (!status) return E_POINTER;
    // Made unsigned first, because the data of a released key has bit 31 set and is negative as an
    // INT; unsigned shifts bring in zeros.
    const auto bits = static_cast<UINT32>(key_data_);
    // For 0xC11C0001 the fields come out as repeat count 1, scan code 0x1C, extended 1, menu key
    // 0, was down 1 and released 1.
    status->RepeatCount = bits & 0xFFFF;
    status->ScanCode = (bits >> 16) & 0xFF;
    status->IsExtendedKey = (bits >> 24) & 1;
    // Bit 29 is the context code, set while Alt is held. Bits 25 to 28 are reserved and skipped.
    status->IsMenuKeyDown = (bits >> 29) & 1;
    status->WasKeyDown = (bits >> 30) & 1;
    status->IsKeyReleased = (bits >> 31) & 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    // Reduced to TRUE or FALSE here, which is why get_Handled can return the field as it is.
    handled_ = handled ? TRUE : FALSE;
    return S_OK;
  }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT virtual_key_;
  INT key_data_;
  BOOL handled_ = FALSE;
};

}  // namespace lumo::webview2_standin
