// The WebView2 COM interfaces the win32 port talks to: our own declarations of the runtime's
// environment, controller, web view and settings, the request and response objects of the
// resource filter, the event arguments, and the completion and event handler interfaces we
// implement. Only MinGW's own Windows headers are used; nothing here comes from the WebView2 SDK.
//
// Each interface is an abstract struct deriving from IUnknown whose pure virtual methods are in
// the exact order of the published interface, so that the runtime (or our stand-in loader in the
// tests) can call through the vtable, and carries its published IID as `kIid`. Parameter types
// follow the published signatures: BOOL for booleans, LPWSTR out-strings that the caller frees
// with CoTaskMemFree, EventRegistrationToken by value, RECT by value.
//
// How the declarations were checked against the published API:
//   - Signatures: the WebView2 Win32 C++ reference (Microsoft Learn, the
//     MicrosoftDocs/webview2-win32-reference pages, one page per interface), which gives every
//     member's full signature.
//   - Method order: the current reference pages list members alphabetically, so the order was
//     taken from the 0.9.430 reference of ICoreWebView2, which lists members in declaration order
//     (ICoreWebView2 had 56 methods then; the FrameNavigationCompleted pair was added later,
//     right after FrameNavigationStarting, giving 58), and for every other interface from the
//     documentation generated for the Rust binding crates (webview2-com-sys: the `_Vtbl` and
//     `_Impl` pages, which list methods in vtable slot order; webview2-sys: the `VTable` pages).
//     The tail of ICoreWebView2Controller (remove_LostFocus ... get_CoreWebView2) was checked
//     against a third listing in slot order.
//   - IIDs: every one compared with the GUID that public bindings of the API in several
//     languages (Rust, Go, C#, Python, Pascal) give the same interface; each agrees with at
//     least three independent ones.
//   - Method counts (not counting IUnknown's three): ICoreWebView2 58, ICoreWebView2Controller
//     23, ICoreWebView2Settings 18, ICoreWebView2Environment 5; the tests under
//     tests/port/win32/webview2 measure every interface's slot count and the slots of the methods the
//     port calls.
// Later versions of the API add methods only in derived interfaces (ICoreWebView2_2, ...), so
// these first versions never change.
//
// Interfaces that appear only as parameters of methods the port never calls
// (ICoreWebView2WindowFeatures) are declared as plain IUnknown-derived stubs with their IID.
//
// Names are the published ones, enumerators included, so code reads against the documentation.
// Header only; any thread (the objects themselves belong to the thread that created the
// environment, as the runtime requires).
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <cstdint>

namespace lumo::port::win32 {

// An event registration's token: what add_X returns and remove_X takes back.
struct EventRegistrationToken {
  // The number is opaque and has meaning just for the object whose add_X issued it. The struct
  // crosses the COM boundary by value, so its size of eight bytes is part of the calling
  // convention and nothing may be added to it.
  int64_t value;
};

// ---- Enumerations (values as published) ----------------------------------------------------

enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int32_t {
  // The int32_t base fixes the enumeration at four bytes, the size the runtime expects when
  // CapturePreview receives it by value.
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};

// The runtime fills this through a pointer in get_Kind. With the fixed base it writes exactly four
// bytes, and ReadScriptDialog passes the number on with a static_cast, so renumbering an
// enumerator would silently change what the client is told.
enum COREWEBVIEW2_SCRIPT_DIALOG_KIND : int32_t {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT = 0,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM = 1,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT = 2,
  // The question asked when a page is about to be left. Accepting it lets the page go, and not
  // accepting keeps the user on it.
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD = 3,
};

// This is reported by get_ProcessFailedKind. The kinds call for different answers: losing the
// browser process ends every web view that depends on it, while a lost render process can be
// recovered from by reloading.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int32_t {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // The one kind in this list that is not an exit: the process still runs but does not respond,
  // and it may recover without help.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  // Values added by later runtimes; the first version of the event reports them too.
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  // An enumeration with a fixed base can hold any int32_t, so a runtime may hand over a number
  // with no enumerator here, such as 10. A switch over the kinds needs a default branch for that.
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Read by ReadPermissionRequest through get_PermissionKind. The kind says what is asked for, and
// the answer goes back separately as a COREWEBVIEW2_PERMISSION_STATE.
enum COREWEBVIEW2_PERMISSION_KIND : int32_t {
  // Zero is also what GetValue's local starts at, but that start value reaches the caller only if
  // the getter reports success.
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
};

enum COREWEBVIEW2_PERMISSION_STATE : int32_t {
  // DEFAULT is not a refusal: it leaves the decision to the runtime, which may ask the user
  // itself. Refusing takes an explicit DENY.
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// This explains a navigation that failed. Whether it failed is told by get_IsSuccess, so the two
// are read together, as ReadNavigationEnd does.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int32_t {
  // Zero means that the cause is not known. It is not a success code, unlike S_OK among HRESULTs.
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  // The operation was called off, which is not a fault of the network or the server. A failed
  // navigation is therefore not always worth an error message.
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// The values travel both ways: into AddWebResourceRequestedFilter to choose which requests raise
// the event, and out of get_ResourceContext to say what kind one request is.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int32_t {
  // The wildcard of the filters. Registering with ALL matches a request of every kind, while
  // registering with IMAGE (3) leaves a script request (6) unreported.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// This goes in with MoveFocus and comes out of get_Reason, so the host and the page can pass the
// focus along in the same direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int32_t {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  // NEXT and PREVIOUS correspond to Tab and Shift+Tab. Given to MoveFocus, they choose which end
  // of the page receives the focus first.
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The four kinds mirror the Win32 messages WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN and WM_SYSKEYUP.
enum COREWEBVIEW2_KEY_EVENT_KIND : int32_t {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  // Keys pressed while Alt is held arrive as system keys, as does F10. A shortcut test that looks
  // at KEY_DOWN alone misses Alt+Left.
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// The fields packed into a Win32 key message's LPARAM, unpacked.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  // The runtime writes the whole struct through a pointer, so the order and width of the fields
  // are binary layout: six fields of four bytes, 24 bytes in all. The first two come from the low
  // bits of the LPARAM, the repeat count from bits 0 to 15 and the scan code from bits 16 to 23.
  UINT32 RepeatCount;
  UINT32 ScanCode;
  // Bit 24 of the LPARAM. For 0x014B0001 the repeat count is 1, the scan code is 0x4B and this
  // flag is set, which tells the left arrow key from the 4 of the number pad with the same scan
  // code.
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  // Bit 30: the key was already down before this message. On a key-down event it marks
  // auto-repeat, so an action meant to run once per press can skip it.
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// ---- Forward declarations --------------------------------------------------------------------

struct ICoreWebView2;
// The handlers below take pointers to the web view, the controller and the argument objects, which
// are defined further down. A pointer needs just the name, so these declarations let the order of
// the definitions follow the topics.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2SourceChangedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs;
struct ICoreWebView2DevToolsProtocolEventReceiver;

// ---- Completion handlers (implemented by the caller) -----------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  // ComObject::QueryInterface compares against this constant and ComPtr::As asks by it. A static
  // constexpr member is implicitly inline in C++17, so it can be bound to a REFIID without a
  // definition in a .cpp, and being static it takes no room in the object or its vtable.
  static constexpr IID kIid = {
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // The environment is borrowed for the length of the call and is of use only when errorCode is a
  // success. To keep it, build a ComPtr from the raw pointer, which adds a reference;
  // ComPtr::Attach would later release one that the handler does not own.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(::HRESULT errorCode,
                                           ICoreWebView2Environment* createdEnvironment) = 0;
};

// The second step of start-up: once the environment has arrived, its CreateCoreWebView2Controller
// answers through this handler, and the web view is then fetched from the controller with
// get_CoreWebView2.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  static constexpr IID kIid = {
      0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // The controller is borrowed in the same way as the environment above and needs a reference of
  // its own to outlive the call. The HRESULT is written with a leading :: because an alias of that
  // name in an enclosing namespace would otherwise be found first.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(::HRESULT errorCode,
                                           ICoreWebView2Controller* createdController) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  static constexpr IID kIid = {
      0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  // The result is JSON text, not a plain string. The script 1+2 gives 3, the script 'a' gives "a"
  // with its quotes, and a script without a result gives null. The buffer belongs to the runtime,
  // so the text must be copied if it is needed later.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(::HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  static constexpr IID kIid = {
      0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  // The id is what RemoveScriptToExecuteOnDocumentCreated takes. It is lent for the duration of
  // the call, so whoever wants to remove the script later has to copy it here.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(::HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2CapturePreviewCompletedHandler : public IUnknown {
  static constexpr IID kIid = {
      0x697e05e9, 0x3d8f, 0x45fa, {0x96, 0xf4, 0x8f, 0xfe, 0x1e, 0xde, 0xda, 0xf5}};
  // No image is passed: the bytes are in the stream that was given to CapturePreview, and they are
  // complete only once this has been called with a success code. MakeCallback turns this signature
  // into a std::function with a single HRESULT argument.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(::HRESULT errorCode) = 0;
};

struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : public IUnknown {
  static constexpr IID kIid = {
      0x5c4889f0, 0x5ef6, 0x4c5a, {0x95, 0x2c, 0xd8, 0xf1, 0xb9, 0x2d, 0x05, 0x74}};
  // The JSON object that the DevTools method returned. As in the other completion handlers, the
  // text is lent and errorCode is examined first.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(::HRESULT errorCode, LPCWSTR returnObjectAsJson) = 0;
};

// ---- Event handlers (implemented by the caller) ----------------------------------------------
// The web view's events pass the web view as sender, the controller's the controller, the
// environment's the environment. Events without arguments of their own pass an IUnknown
// (nullptr or an empty object).

struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  // One handler type serves both add_NavigationStarting and add_FrameNavigationStarting. The
  // arguments do not say which event it was, so telling the page from its frames takes a separate
  // handler object for each.
  static constexpr IID kIid = {
      0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  // The arguments offer no deferral, so a decision to cancel has to be made with put_Cancel before
  // Invoke returns.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2ContentLoadingEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
  // The arguments carry a navigation id but no address. The id ties this event to the
  // NavigationStarting that came before it.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2SourceChangedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x3c067f9f, 0x5388, 0x4772, {0x8b, 0x48, 0x79, 0xf7, 0xef, 0x1a, 0xb3, 0x7c}};
  // The new address is not in the arguments; it is read from the sender with get_Source.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2SourceChangedEventArgs* args) = 0;
};

struct ICoreWebView2HistoryChangedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xc79a420c, 0xefd9, 0x4058, {0x92, 0x95, 0x3e, 0x8b, 0x4b, 0xca, 0xb6, 0x45}};
  // There is nothing to read from args, which may be null. The new state is asked of the sender
  // with get_CanGoBack and get_CanGoForward.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Shared by add_NavigationCompleted and add_FrameNavigationCompleted, in the same way as the
// handler of the starting events.
struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ScriptDialogOpeningEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xef381bf9, 0xafa8, 0x4e37, {0x91, 0xc4, 0x8a, 0xc4, 0x85, 0x24, 0xbd, 0xfb}};
  // The runtime raises this only while its own dialogs are switched off through
  // put_AreDefaultScriptDialogsEnabled. The page's script waits until the handler has returned, or
  // until a deferral it took is completed.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
  // The answer is given by calling put_State on the arguments, not by the HRESULT returned here.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // This is raised for messages the page posts to the host, as long as put_IsWebMessageEnabled has
  // not switched them off.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  // Raised when content asks for another window. What happens next depends on what the handler
  // leaves in the arguments through put_NewWindow and put_Handled.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2DocumentTitleChangedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
  // The title is not passed along; it is read from the sender with get_DocumentTitle.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
  // Raised both when an element enters full screen and when it leaves, so the handler asks
  // get_ContainsFullScreenElement which it was. The runtime fills just the web view's bounds;
  // making the window itself cover the screen is up to the host.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  // Registering this handler is not enough to be called: AddWebResourceRequestedFilter must have
  // named a pattern that the request matches.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WindowCloseRequestedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
  // The page has asked to be closed, as by window.close(). The runtime does not close the host's
  // window, so without a reaction here nothing visible happens.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xe2fda4be, 0x5456, 0x406c, {0xa2, 0x61, 0x3d, 0x45, 0x21, 0x38, 0x36, 0x2c}};
  // The arguments hold the event's parameters but not its name. The name was fixed when the
  // receiver was obtained, so a handler that serves several events has to capture it.
  virtual ::HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) = 0;
};

struct ICoreWebView2ZoomFactorChangedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xb52d71d6, 0xc4df, 0x4543, {0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb}};
  // The sender is the controller here, because the zoom factor belongs to it. The new value is
  // read with get_ZoomFactor.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2MoveFocusRequestedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x69035451, 0x6dc7, 0x4cb8, {0x9b, 0xce, 0xb2, 0xbd, 0x70, 0xad, 0x28, 0x9f}};
  // Raised when tabbing runs past the last or the first element of the page, so that the host can
  // move the focus to its own controls.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};

// GotFocus and LostFocus share this handler.
struct ICoreWebView2FocusChangedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0x05ea24bd, 0x6452, 0x4926, {0x90, 0x14, 0x4b, 0x82, 0xb4, 0x98, 0x13, 0x5d}};
  // Nothing in the arguments tells focus gained from focus lost. A host that needs the difference
  // registers two handler objects, one with add_GotFocus and one with add_LostFocus.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
  // This lets the host see shortcut keys while the web view has the focus, when the host's own
  // message loop does not receive them.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

struct ICoreWebView2NewBrowserVersionAvailableEventHandler : public IUnknown {
  static constexpr IID kIid = {
      0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
  // A running environment stays on the version it started with. The newer one comes into use when
  // the environment and its web views are created again.
  virtual ::HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

// ---- Small objects: deferral, headers, request, response -------------------------------------

struct ICoreWebView2Deferral : public IUnknown {
  static constexpr IID kIid = {
      0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
  // This ends the wait that GetDeferral began. Until it is called the event stays undecided, so
  // every path through the asynchronous work has to reach it, failures included.
  virtual ::HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {
  static constexpr IID kIid = {
      0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
  // Two separate strings come back, and each has to be freed with CoTaskMemFree. The call is valid
  // only while get_HasCurrentHeader gives TRUE, which an empty collection does not.
  virtual ::HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
  // Advances and reports in one step whether a header is there to read. The usual loop tests
  // get_HasCurrentHeader once, then alternates GetCurrentHeader and MoveNext until this gives
  // FALSE.
  virtual ::HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};

struct ICoreWebView2HttpRequestHeaders : public IUnknown {
  static constexpr IID kIid = {
      0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
  // A missing header is an error result, not an empty string. The `header` closure of
  // ReadResourceRequest hands that error on, so its caller can tell a missing header from an empty
  // one.
  virtual ::HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  // For a header that occurs more than once: the iterator walks over each value of that name.
  virtual ::HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  // Setting replaces the value of a header of that name, whereas AppendHeader of the response
  // headers adds another one beside it.
  virtual ::HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

struct ICoreWebView2HttpResponseHeaders : public IUnknown {
  static constexpr IID kIid = {
      0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
  // The methods stand in another order than in the request headers: GetHeader is slot 0 there and
  // slot 2 here, and Contains is 2 there and 1 here. The two interfaces therefore cannot share a
  // base or be cast to one another.
  virtual ::HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

struct ICoreWebView2WebResourceRequest : public IUnknown {
  static constexpr IID kIid = {
      0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  // ReadResourceRequest calls this and get_Method at once but leaves the headers for later. The
  // setters in between have to stay declared even if they go unused, because they hold the slots
  // of the methods that follow.
  virtual ::HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // A request without a body gives a null stream, so a success code alone does not mean there is
  // something to read. A stream that is returned carries a reference the caller releases.
  virtual ::HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  // The closure that ReadResourceRequest builds calls this once for each header lookup.
  virtual ::HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceResponse : public IUnknown {
  static constexpr IID kIid = {
      0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
  // Such an object is made by CreateWebResourceResponse of the environment and handed over with
  // put_Response. MakeMemoryStream can supply the content when the body is a byte vector.
  virtual ::HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  // The HTTP status, such as 200 or 404, arrives through the pointer. The returned HRESULT just
  // says whether reading it worked.
  virtual ::HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

// Only a parameter of NewWindowRequested's get_WindowFeatures, which the port never calls.
struct ICoreWebView2WindowFeatures : public IUnknown {
  // With the IID alone a pointer of this type can still be held in a ComPtr and released, since
  // those calls go through the IUnknown slots.
  static constexpr IID kIid = {
      0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};
};

// ---- Event arguments -------------------------------------------------------------------------

struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  // ReadNavigationStart uses four of these getters: this one, the two flags after it and
  // get_NavigationId. The last is own slot 6, so the three methods it skips must stay declared or
  // the call would land on a different function.
  virtual ::HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A server redirect raises the event again for the same navigation, with this flag set and the
  // id unchanged. Counting events is therefore not the same as counting navigations.
  virtual ::HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // With TRUE the navigation is dropped and the current page stays. It takes effect only if it is
  // called before the handler returns.
  virtual ::HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same id comes back in the content-loading and completed events, which is how a client
  // pairs a start with its end when navigations overlap.
  virtual ::HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  // FALSE means that the navigation failed, and get_WebErrorStatus then gives the reason.
  virtual ::HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2ContentLoadingEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
  // TRUE when what loads is the runtime's own error page. That page reports its content like any
  // other, so this flag is what tells it from the page that was asked for.
  virtual ::HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2SourceChangedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x31e0e545, 0x1dba, 0x4266, {0x89, 0x14, 0xf6, 0x38, 0x48, 0xa1, 0xf7, 0xd7}};
  // FALSE when the address changed within the same document, for example by moving to #part2 or by
  // history.pushState. The page's scripts and state are then still in place.
  virtual ::HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* isNewDocument) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
  virtual ::HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Hands over the web view in which the requested content is to open, so that the opening script
  // is linked to it.
  virtual ::HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // TRUE tells the runtime not to open a window of its own. Left at FALSE with no web view
  // supplied, the runtime opens its default popup window.
  virtual ::HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A new web view is created asynchronously and cannot be ready while the handler runs. The
  // deferral keeps the request open until put_NewWindow has been called, and is then completed.
  virtual ::HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  virtual ::HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  // This gives null until a response has been set, so the pointer has to be tested even after a
  // success code.
  virtual ::HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // The request is answered with this response in place of the network's. When nothing is set, it
  // goes on to the network as usual.
  virtual ::HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Needed when the response is produced after the handler has returned. The page's request stays
  // pending until the deferral is completed.
  virtual ::HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  // Tells what the page wants the resource for, such as a style sheet or a script.
  // ReadResourceRequest reads it even when the request object cannot be had.
  virtual ::HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

struct ICoreWebView2ScriptDialogOpeningEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x7390bb70, 0xabe0, 0x4843, {0x95, 0x29, 0xf1, 0x43, 0xb3, 0x1b, 0x03, 0xd6}};
  virtual ::HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The kind decides which of the other members matter: the default and result texts belong to a
  // prompt alone.
  virtual ::HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) = 0;
  // Stands for pressing OK. Returning without calling it counts as cancelling, so a confirm gives
  // false and a prompt gives null. In the vtable it sits between get_Message and get_DefaultText,
  // and grouping the getters together would shift the slots.
  virtual ::HRESULT STDMETHODCALLTYPE Accept() = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* defaultText) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* resultText) = 0;
  // The text that prompt() returns to the page, provided that Accept is called as well.
  virtual ::HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR resultText) = 0;
  // Lets the host show its own dialog without blocking inside the handler. The script stays
  // suspended until the deferral is completed.
  virtual ::HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
  virtual ::HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  // Tells whether a user gesture led to the request. ReadPermissionRequest passes it on, so the
  // client can treat an unprompted request differently.
  virtual ::HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  // Records the decision. Without this call the state stays at DEFAULT, which leaves the question
  // to the runtime.
  virtual ::HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  // Keeps the request open while the host asks the user. The state has to be put before the
  // deferral is completed, because completing it makes the decision final.
  virtual ::HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  // The address of the page is not given, only the kind of process. A caller that sees an
  // unfamiliar number gets no further detail from this version of the arguments.
  virtual ::HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  // The URI of the document that posted the message. ReadWebMessage reads it right away, unlike
  // the message text, so the receiver can look at the sender before converting anything.
  virtual ::HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Works for a message of any type. The posted string hi comes out as "hi" with its quotes, and
  // the object {a: 1} as {"a":1}.
  virtual ::HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  // Gives a posted string without quotes or escapes. It fails for any other type, even for a
  // number that could easily be written as text.
  virtual ::HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2MoveFocusRequestedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x2d6aa13b, 0x3839, 0x4a15, {0x92, 0xfc, 0xd8, 0x8b, 0x3c, 0x0d, 0x9c, 0x9d}};
  // Says in which direction the focus leaves, so the host can pick the control after the web view
  // or the one before it.
  virtual ::HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  // TRUE says that the host has moved the focus itself. Otherwise the runtime goes on with its own
  // handling and the focus cycles within the page.
  virtual ::HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
  // ReadKeyPress needs this and the next two getters to succeed, or it reports no key at all.
  virtual ::HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // The LPARAM of the key message as a 32-bit INT, wide enough because the key data occupies the
  // low 32 bits even on 64-bit Windows. A key-up sets bit 31, so the number is then negative.
  virtual ::HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  // Gives the same facts as get_KeyEventLParam, already taken apart, for callers that would rather
  // not shift bits.
  virtual ::HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the key from the page and from the browser's own shortcuts. There is no deferral
  // here, so it has to be set before the handler returns; slow work is better started from the
  // handler than done in it.
  virtual ::HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs : public IUnknown {
  static constexpr IID kIid = {
      0x653c2959, 0xbb3a, 0x4377, {0x86, 0x32, 0xb5, 0x8a, 0xda, 0x4e, 0x66, 0xc4}};
  // The event's parameters as JSON text, which the caller frees. Their shape depends on the event
  // the receiver was created for.
  virtual ::HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* parameterObjectAsJson) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceiver : public IUnknown {
  static constexpr IID kIid = {
      0xb32ca51a, 0x8371, 0x45e9, {0x93, 0x17, 0xaf, 0x02, 0x1d, 0x08, 0x03, 0x67}};
  // One receiver stands for one event name. Many events also stay silent until their domain is
  // switched on, for instance by calling Network.enable through CallDevToolsProtocolMethod.
  virtual ::HRESULT STDMETHODCALLTYPE
  add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
                                    EventRegistrationToken* token) = 0;
  // The token belongs to this receiver. It has to go back to the same object, since another
  // receiver's tokens are numbered independently.
  virtual ::HRESULT STDMETHODCALLTYPE
  remove_DevToolsProtocolEventReceived(EventRegistrationToken token) = 0;
};

// ---- Settings, web view, controller, environment ---------------------------------------------

// 18 methods: nine properties, each get_ then put_.
struct ICoreWebView2Settings : public IUnknown {
  static constexpr IID kIid = {
      0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  // Each property occupies two neighbouring slots, so get_ of property n (counted from 0) is slot
  // 2n: get_IsZoomControlEnabled is property 7 and slot 14. Leaving out an unused getter would
  // move everything after it.
  virtual ::HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  // This governs the page's own scripts from the next navigation on; a document that is already
  // loaded keeps running. Scripts the host passes to ExecuteScript still run when it is off.
  virtual ::HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  // Switches messages between page and host. When it is off, the event of add_WebMessageReceived
  // is not raised.
  virtual ::HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  // FALSE suppresses the runtime's alert, confirm and prompt windows and makes it raise
  // ScriptDialogOpening instead. Without a handler for that event, such calls then return as if
  // cancelled.
  virtual ::HRESULT STDMETHODCALLTYPE
  put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  // This governs the ways a user can open the tools, such as the context menu and the keyboard
  // shortcut.
  virtual ::HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  // Decides whether pages can reach the objects that AddHostObjectToScript has published.
  virtual ::HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  // This covers zooming by the user, as with Ctrl and the mouse wheel. The host can still set the
  // zoom with put_ZoomFactor when it is off.
  virtual ::HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  // With FALSE the runtime shows no error page of its own for a failed navigation. The failure is
  // still reported by NavigationCompleted, where the host can put up something else.
  virtual ::HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// 58 methods. The numbers are the own slot indices (0 = the first after IUnknown's three).
struct ICoreWebView2 : public IUnknown {
  static constexpr IID kIid = {
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  // Returns the live settings object with a reference for the caller. Changes made on it act on
  // this web view, so there is no call to write them back.
  virtual ::HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 0
  virtual ::HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns once the navigation has been started. S_OK says nothing about the page having loaded;
  // that comes with NavigationCompleted. The URI needs a scheme, so example.com alone is refused.
  virtual ::HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // The page loaded this way has about:blank as its address, so relative links in the HTML have no
  // base to resolve against.
  virtual ::HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  // The pattern of every add_ method: the web view takes its own reference to the handler, so the
  // caller may drop the ComPtr from MakeCallback right away. The token is the means of undoing the
  // registration.
  virtual ::HRESULT STDMETHODCALLTYPE add_NavigationStarting(  // 4
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  // Ends the registration and releases the web view's reference to the handler, and with it
  // whatever the callable captured. A capture that refers back to the web view's owner forms a
  // cycle until this is done.
  virtual ::HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_SourceChanged(  // 8
      ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_HistoryChanged(
      ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_NavigationCompleted(  // 12
      ICoreWebView2NavigationCompletedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Takes the same handler type as add_NavigationStarting but reports frames inside the page.
  // Watching just the top-level event leaves frame navigations unseen.
  virtual ::HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(  // 16
      ICoreWebView2NavigationCompletedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  // Registering the handler does not replace the runtime's prompt by itself. A request whose state
  // is left at DEFAULT is still handled by the runtime.
  virtual ::HRESULT STDMETHODCALLTYPE add_PermissionRequested(  // 20
      ICoreWebView2PermissionRequestedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in each document created from now on, before the page's own scripts, but not
  // in the one already loaded. Registration is asynchronous, so a navigation that depends on the
  // script should wait for the handler.
  virtual ::HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(  // 24
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs once in the current document and answers later through the handler. After a navigation
  // the effect is gone, unlike that of a script added with the method above.
  virtual ::HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // Writes the picture of the visible part into the caller's stream asynchronously. The stream
  // must not be read before the handler reports success.
  virtual ::HRESULT STDMETHODCALLTYPE
  CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                 ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  // The static_assert in webview2_adapters.h measures the return type of this method to prove that
  // HRESULT meant the Windows type when this header was read.
  virtual ::HRESULT STDMETHODCALLTYPE Reload() = 0;  // 28
  // The text has to be valid JSON and arrives in the page already parsed. Sending {"a":1} gives
  // the page an object, while the method below would deliver those seven characters as a string.
  virtual ::HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(  // 32
      EventRegistrationToken token) = 0;
  // Both the parameters and the result are JSON text. A method without parameters takes {} here.
  virtual ::HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  // This and get_CanGoForward are worth asking again after each HistoryChanged event, which
  // carries no state of its own.
  virtual ::HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;  // 36
  virtual ::HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GoForward() = 0;
  // Returns a receiver tied to the given event name. Registration then happens on that object and
  // not on the web view.
  virtual ::HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  // Stops navigations and pending resource loads. What has already been loaded and is running,
  // such as scripts, goes on.
  virtual ::HRESULT STDMETHODCALLTYPE Stop() = 0;  // 40
  virtual ::HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(  // 44
      EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // The VARIANT carries the object, usually as an IDispatch, under the name by which scripts find
  // it. The same name undoes it in RemoveHostObjectFromScript.
  virtual ::HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;  // 48
  virtual ::HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  // Half of a pair: the event needs this handler and at least one filter from
  // AddWebResourceRequestedFilter. With either one missing, requests pass by without a call.
  virtual ::HRESULT STDMETHODCALLTYPE add_WebResourceRequested(  // 52
      ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // The pattern may contain * for any run of characters and ? for a single one, and it is compared
  // with the whole URI. A request has to fit both the pattern and the context to raise the event.
  virtual ::HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // Undoes one earlier registration. Both arguments must equal those that were added: removing the
  // same pattern with another context does not match.
  virtual ::HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(  // 56
      ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  // Slot 57 is the last, which agrees with 58 methods counted from 0. With the three slots of
  // IUnknown in front it is entry 60 of the whole vtable.
  virtual ::HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(  // 57
      EventRegistrationToken token) = 0;
};

// 23 methods.
struct ICoreWebView2Controller : public IUnknown {
  static constexpr IID kIid = {
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  virtual ::HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;  // 0
  // Hiding the parent window does not tell the controller anything. The host sets this as well,
  // which lets the runtime save work while nothing is shown.
  virtual ::HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in client coordinates of the parent window and is not adjusted when that
  // window changes size, so the host calls this again on each resize. It is passed by value, as
  // the declaration's ABI requires.
  virtual ::HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;  // 4
  // A factor, not a percentage: 1.0 is the normal size and 1.5 is 150 percent.
  virtual ::HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Changes both in one step, so the page is not laid out once with the new size and the old zoom
  // and then again with the new zoom.
  virtual ::HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds,  // 8
                                                           double zoomFactor) = 0;
  // Puts the keyboard focus into the page. After Tab the host passes NEXT and the first element
  // gets it; PROGRAMMATIC restores the focus without a direction.
  virtual ::HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  // Takes the same handler type as add_LostFocus. Each registration has its own token, even if one
  // handler object is used for both.
  virtual ::HRESULT STDMETHODCALLTYPE add_GotFocus(  // 12
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE add_LostFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // Registered on the controller and not on the web view, like the other events that concern the
  // keyboard focus and the window.
  virtual ::HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(  // 16
      ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  // Moves the web view into another window. The bounds are relative to the parent, so they usually
  // have to be set again afterwards.
  virtual ::HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // The controller cannot see its parent being moved. Calling this when the window moves keeps
  // popups such as drop-down lists and the accessibility data at the right place.
  virtual ::HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 20
  // Shuts the web view down without waiting for the last reference to go. After it, calls on the
  // controller and its web view fail and their events no longer arrive, so anything still needed
  // is fetched before.
  virtual ::HRESULT STDMETHODCALLTYPE Close() = 0;
  // Gives the web view with a reference for the caller, which fits ComPtr::put(). It is the link
  // from the object that handles the window to the one that handles the content.
  virtual ::HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;  // 22
};

// 5 methods.
struct ICoreWebView2Environment : public IUnknown {
  static constexpr IID kIid = {
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // The result comes later through the handler, on the same thread, which therefore has to keep
  // pumping messages. A thread that blocks until the handler has run waits forever.
  virtual ::HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The headers are one string with a line per header, separated by line breaks, and not a list.
  // The response that comes back is used by passing it to put_Response of the request's arguments.
  virtual ::HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  // The version of the runtime this environment really uses, as a string the caller frees.
  // GetAvailableCoreWebView2BrowserVersionString answers a similar question before any environment
  // exists.
  virtual ::HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // The one event of the environment. A host that runs for a long time can use it to learn that a
  // restart would bring the newer version.
  virtual ::HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Options of CreateCoreWebView2EnvironmentWithOptions (implemented by the caller).
struct ICoreWebView2EnvironmentOptions : public IUnknown {
  static constexpr IID kIid = {
      0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  // The roles are reversed here: the runtime calls the getter and frees the string. An
  // implementation has to return a fresh copy from CoTaskMemAlloc each time, because a pointer to
  // its own buffer would be freed under it.
  virtual ::HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // The lowest runtime version the host can work with. An older installed runtime makes the
  // creation of the environment fail instead of failing later at some call.
  virtual ::HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // Asked by the runtime like the other getters, but it returns a BOOL, so there is no memory to
  // hand over.
  virtual ::HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// ---- The loader library's exports (STDAPI: __stdcall, undecorated names in both widths) ------

using CreateCoreWebView2EnvironmentFn = ::HRESULT(STDAPICALLTYPE*)(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
using CreateCoreWebView2EnvironmentWithOptionsFn = ::HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// `versionInfo` is allocated with CoTaskMemAlloc (the caller frees it) or null.
using GetAvailableCoreWebView2BrowserVersionStringFn =
    ::HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);
// `result` is -1, 0 or 1 as version1 is older than, the same as or newer than version2.
using CompareBrowserVersionsFn = ::HRESULT(STDAPICALLTYPE*)(PCWSTR version1, PCWSTR version2,
                                                          int* result);

// The names are narrow strings because GetProcAddress takes no wide ones. Each has to be paired
// with the function type of the same name above: the cast from the looked-up address is unchecked,
// so a mismatch shows up only when the call is made.
inline constexpr char kCreateCoreWebView2EnvironmentExport[] = "CreateCoreWebView2Environment";
// The fuller variant: its extra parameters choose the browser folder, the user data folder and the
// options object, which the short one leaves at their defaults.
inline constexpr char kCreateCoreWebView2EnvironmentWithOptionsExport[] =
    "CreateCoreWebView2EnvironmentWithOptions";
// Useful before anything is created: it shows whether a runtime is installed at all. The version
// string stays null when none is found, so the pointer is tested before it is read or converted.
inline constexpr char kGetAvailableCoreWebView2BrowserVersionStringExport[] =
    "GetAvailableCoreWebView2BrowserVersionString";
// Versions have to be compared by number and not as text: as text "100.0" sorts before "99.0",
// while this function reports it as the newer one.
inline constexpr char kCompareBrowserVersionsExport[] = "CompareBrowserVersions";

}  // namespace lumo::port::win32
