// Our WebView2 declarations against the published API: the number of vtable slots each
// interface adds to IUnknown, the slot of every method the port calls, and the sizes the
// runtime's binary interface fixes.
//
// Slots are measured from the compiled code, not restated: g++ (MinGW's included) follows the
// Itanium C++ ABI, where a pointer to a virtual member function holds 1 + the function's byte
// offset in the vtable, and a virtual function a derived class adds takes the first slot after
// all of its base's. The expected numbers are the published ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "port/win32/webview2_api.h"

namespace lumo::port::win32 {
namespace {

// Checks binary layout without creating a WebView2 object or calling an interface method: sizes
// are settled while compiling, and slots, method counts and IIDs when the tests run. Each layout
// number in the tests comes from SlotOf, which reads a slot out of a member function pointer;
// OwnSlotOf rebases it past IUnknown, and OwnMethodCount gets a total by asking where one extra
// virtual function would land. The first test tries that measure on IUnknown, whose layout is
// known, so when it fails the results of the two table tests mean nothing. The tests share no
// state and can run in any order.
static_assert(sizeof(EventRegistrationToken) == 8);
// Six four-byte fields make 24. The flags among them have to be BOOL, which is four bytes wide;
// declared as C++ bool they would take one byte each and the runtime would fill the struct past
// its end.
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);
// The runtime writes this enum through a pointer in get_ResourceContext, so a narrower underlying
// type would let that write run over whatever lies beside the variable.
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);
// This one crosses the boundary both ways, by value into MoveFocus and through a pointer out of
// get_Reason, so both sides must agree on its width.
static_assert(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4);
// An interface is its vtable pointer and nothing else.
static_assert(sizeof(ICoreWebView2) == sizeof(void*));
// A data member, or a second base with a vtable of its own, would make the object larger than one
// pointer. The slot arithmetic below also counts on there being a single vtable.
static_assert(sizeof(ICoreWebView2Controller) == sizeof(void*));

// The vtable slot of a virtual member function (0 is IUnknown::QueryInterface); -1 when the
// pointer does not name a virtual function.
template <typename Method>
int SlotOf(Method method) {
  // Under this ABI a member function pointer is a pair of words: the function's address or encoded
  // vtable offset, then an adjustment to the this pointer. A compiler that represents it in
  // another size stops here rather than yielding meaningless slots.
  static_assert(sizeof(Method) == 2 * sizeof(ptrdiff_t));
  // Only words[0] is read afterwards; words[1] is there to receive the adjustment half of the
  // pair.
  ptrdiff_t words[2];
  // The language has no cast from a member function pointer to an integer, so the bytes are copied
  // out. memcpy also avoids the aliasing trouble of reading the pointer through another type.
  std::memcpy(words, &method, sizeof(words));
  // One vtable entry is one pointer wide, 8 bytes on 64-bit Windows and 4 on 32-bit. The cast to a
  // signed type keeps the remainder and division below from turning unsigned.
  const auto word = static_cast<ptrdiff_t>(sizeof(void*));
  // Virtual functions give 1, 9, 17 and so on with 8-byte entries, so the remainder is 1. A
  // non-virtual function stores its aligned address there, and a null member pointer stores 0;
  // both leave a remainder of 0 and end up as -1.
  if (words[0] % word != 1) return -1;
  // Taking off the 1 leaves the byte offset, and dividing by the entry size gives the index. With
  // 8-byte entries a stored 17 becomes 16 / 8 = slot 2.
  return static_cast<int>((words[0] - 1) / word);
}

// The slot of a method counted from the interface's own first method (after IUnknown's three).
template <typename Method>
int OwnSlotOf(Method method) {
  // This is the index in the whole vtable, where the interface's own methods begin at 3.
  int slot = SlotOf(method);
  // The -1 is passed on as it is; subtracting from it would give -4 and hide its meaning. The
  // result makes sense only for methods declared after IUnknown's: slot 3 becomes 0 and slot 25
  // becomes 22.
  return slot < 0 ? -1 : slot - 3;
}

// One virtual function more than I: it lands in the first slot after all of I's.
template <typename I>
struct NextSlot : I {
  // Pure virtual, so no body is needed, and the struct is never instantiated as an object; only
  // the address of this member is taken. The name must stay unlike any method of the interface,
  // since a match in name and signature would override that method, reuse its slot and make the
  // count too small.
  virtual void STDMETHODCALLTYPE AfterLast() = 0;
};

// Measures the count from the vtable the compiler lays out, so there is no list of methods to keep
// up to date. Methods inherited from a base between IUnknown and the interface would be counted
// too.
template <typename I>
int OwnMethodCount() {
  // Own slots start at 0, so the index of the first free one equals the number of methods before
  // it. For an interface with 58 methods they fill slots 3 to 60 and AfterLast gets 61; with
  // 8-byte entries the pointer holds 489, (489 - 1) / 8 is 61, and 61 - 3 is 58.
  return OwnSlotOf(&NextSlot<I>::AfterLast);
}

// Calibrates the measure on three methods whose order COM itself fixes, before the tables below
// rely on it.
TEST(WebView2ApiTest, SlotMeasureSeesIUnknownFirst) {
  // unknwn.h adds a template QueryInterface beside the virtual one.
  using QueryInterfaceMethod = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
  // The cast picks the two-argument virtual overload. Without it the name stands for a set of
  // overloads and the compiler could not deduce SlotOf's Method type.
  EXPECT_EQ(SlotOf(static_cast<QueryInterfaceMethod>(&IUnknown::QueryInterface)), 0);
  // The first entry with a non-zero offset, so this also proves that the division uses the right
  // entry size: offset 8 on 64-bit, 4 on 32-bit, slot 1 on both.
  EXPECT_EQ(SlotOf(&IUnknown::AddRef), 1);
  // Slot 2 being the last of IUnknown's is what justifies the 3 subtracted in OwnSlotOf.
  EXPECT_EQ(SlotOf(&IUnknown::Release), 2);
  // IUnknown adds nothing to itself: AfterLast lands in slot 3, and 3 - 3 is 0. This tests the
  // NextSlot trick at its lower limit.
  EXPECT_EQ(OwnMethodCount<IUnknown>(), 0);
}

// COM calls go by index, so one method left out of a declaration moves every later one up a slot,
// and calls to them still compile but reach the wrong function. For interfaces with no entry in
// the slot table below, such as ICoreWebView2WebResourceResponse and the handlers, this count is
// the only layout check here.
TEST(WebView2ApiTest, EveryInterfaceHasThePublishedNumberOfMethods) {
  // One row per interface. LUMO_COUNT writes the interface's name once and uses it both as the
  // label and as the template argument, so the two cannot drift apart.
  struct Case {
    const char* name;
    // Measured by OwnMethodCount when the table is built.
    int declared;
    // Typed in by hand from the published interface. Copying the measured value here after a
    // failure would make the row compare the declaration with itself.
    int published;
  };
// clang-format off
#define LUMO_COUNT(I, n) {#I, OwnMethodCount<I>(), n}
  // clang-format on
  const Case cases[] = {
      LUMO_COUNT(ICoreWebView2, 58),
      LUMO_COUNT(ICoreWebView2Controller, 23),
      LUMO_COUNT(ICoreWebView2Settings, 18),
      LUMO_COUNT(ICoreWebView2Environment, 5),
      LUMO_COUNT(ICoreWebView2EnvironmentOptions, 8),
      LUMO_COUNT(ICoreWebView2WebResourceRequest, 7),
      LUMO_COUNT(ICoreWebView2WebResourceResponse, 7),
      LUMO_COUNT(ICoreWebView2WebResourceRequestedEventArgs, 5),
      LUMO_COUNT(ICoreWebView2HttpRequestHeaders, 6),
      LUMO_COUNT(ICoreWebView2HttpResponseHeaders, 5),
      LUMO_COUNT(ICoreWebView2HttpHeadersCollectionIterator, 3),
      LUMO_COUNT(ICoreWebView2Deferral, 1),
      LUMO_COUNT(ICoreWebView2NavigationStartingEventArgs, 7),
      LUMO_COUNT(ICoreWebView2NavigationCompletedEventArgs, 3),
      LUMO_COUNT(ICoreWebView2ContentLoadingEventArgs, 2),
      LUMO_COUNT(ICoreWebView2SourceChangedEventArgs, 1),
      LUMO_COUNT(ICoreWebView2NewWindowRequestedEventArgs, 8),
      LUMO_COUNT(ICoreWebView2ScriptDialogOpeningEventArgs, 8),
      LUMO_COUNT(ICoreWebView2PermissionRequestedEventArgs, 6),
      LUMO_COUNT(ICoreWebView2ProcessFailedEventArgs, 1),
      LUMO_COUNT(ICoreWebView2WebMessageReceivedEventArgs, 3),
      LUMO_COUNT(ICoreWebView2MoveFocusRequestedEventArgs, 3),
      LUMO_COUNT(ICoreWebView2AcceleratorKeyPressedEventArgs, 6),
      LUMO_COUNT(ICoreWebView2DevToolsProtocolEventReceivedEventArgs, 1),
      LUMO_COUNT(ICoreWebView2DevToolsProtocolEventReceiver, 2),
      // Every completion and event handler has one method, Invoke.
      LUMO_COUNT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 1),
      LUMO_COUNT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 1),
      LUMO_COUNT(ICoreWebView2ExecuteScriptCompletedHandler, 1),
      LUMO_COUNT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 1),
      LUMO_COUNT(ICoreWebView2CapturePreviewCompletedHandler, 1),
      LUMO_COUNT(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, 1),
      LUMO_COUNT(ICoreWebView2NavigationStartingEventHandler, 1),
      LUMO_COUNT(ICoreWebView2ContentLoadingEventHandler, 1),
      LUMO_COUNT(ICoreWebView2SourceChangedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2HistoryChangedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2NavigationCompletedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2ScriptDialogOpeningEventHandler, 1),
      LUMO_COUNT(ICoreWebView2PermissionRequestedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2ProcessFailedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2WebMessageReceivedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2NewWindowRequestedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2DocumentTitleChangedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2ContainsFullScreenElementChangedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2WebResourceRequestedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2WindowCloseRequestedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2DevToolsProtocolEventReceivedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2ZoomFactorChangedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2MoveFocusRequestedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2FocusChangedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2AcceleratorKeyPressedEventHandler, 1),
      LUMO_COUNT(ICoreWebView2NewBrowserVersionAvailableEventHandler, 1),
  };
#undef LUMO_COUNT
  // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run lists every
  // wrong interface. The name is streamed because all rows fail on this same source line.
  for (const Case& c : cases) EXPECT_EQ(c.declared, c.published) << c.name;
}

// Where the methods the port calls sit, counted from each interface's first own method, as the
// published declaration order puts them.
TEST(WebView2ApiTest, MethodsThePortCallsSitInTheirPublishedSlots) {
  // Complements the count test: two methods declared in swapped order leave the total unchanged
  // but put both in the wrong slot. Gaps in the numbers are methods without a row; ExecuteScript
  // is at 26 after AddScriptToExecuteOnDocumentCreated at 24, so something must still be declared
  // at 25 to hold the place.
  struct Case {
    // Joined by the macro from string literals, for example "ICoreWebView2::Navigate".
    const char* name;
    // A method that is not virtual gives -1 here, which matches no row because the expected slots
    // start at 0. Taking the address by name also means a listed method must not be overloaded, or
    // the row will not compile.
    int declared;
    // A zero-based index, not a count, so the last method of an interface sits one below its
    // total: get_CoreWebView2 is at 22 among the controller's 23 methods, and
    // remove_WindowCloseRequested at 57 among ICoreWebView2's 58.
    int published;
  };
// clang-format off
#define LUMO_SLOT(I, M, n) {#I "::" #M, OwnSlotOf(&I::M), n}
  // clang-format on
  const Case cases[] = {
      LUMO_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 0),
      LUMO_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 1),
      LUMO_SLOT(ICoreWebView2Environment, get_BrowserVersionString, 2),

      LUMO_SLOT(ICoreWebView2Controller, put_IsVisible, 1),
      LUMO_SLOT(ICoreWebView2Controller, put_Bounds, 3),
      LUMO_SLOT(ICoreWebView2Controller, get_ZoomFactor, 4),
      LUMO_SLOT(ICoreWebView2Controller, put_ZoomFactor, 5),
      LUMO_SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 6),
      LUMO_SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 7),
      LUMO_SLOT(ICoreWebView2Controller, MoveFocus, 9),
      LUMO_SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 10),
      LUMO_SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 11),
      LUMO_SLOT(ICoreWebView2Controller, add_GotFocus, 12),
      LUMO_SLOT(ICoreWebView2Controller, remove_GotFocus, 13),
      LUMO_SLOT(ICoreWebView2Controller, add_LostFocus, 14),
      LUMO_SLOT(ICoreWebView2Controller, remove_LostFocus, 15),
      LUMO_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 16),
      LUMO_SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 17),
      LUMO_SLOT(ICoreWebView2Controller, Close, 21),
      LUMO_SLOT(ICoreWebView2Controller, get_CoreWebView2, 22),

      LUMO_SLOT(ICoreWebView2, get_Settings, 0),
      LUMO_SLOT(ICoreWebView2, get_Source, 1),
      LUMO_SLOT(ICoreWebView2, Navigate, 2),
      LUMO_SLOT(ICoreWebView2, NavigateToString, 3),
      LUMO_SLOT(ICoreWebView2, add_NavigationStarting, 4),
      LUMO_SLOT(ICoreWebView2, remove_NavigationStarting, 5),
      LUMO_SLOT(ICoreWebView2, add_ContentLoading, 6),
      LUMO_SLOT(ICoreWebView2, remove_ContentLoading, 7),
      LUMO_SLOT(ICoreWebView2, add_SourceChanged, 8),
      LUMO_SLOT(ICoreWebView2, remove_SourceChanged, 9),
      LUMO_SLOT(ICoreWebView2, add_HistoryChanged, 10),
      LUMO_SLOT(ICoreWebView2, remove_HistoryChanged, 11),
      LUMO_SLOT(ICoreWebView2, add_NavigationCompleted, 12),
      LUMO_SLOT(ICoreWebView2, remove_NavigationCompleted, 13),
      LUMO_SLOT(ICoreWebView2, add_FrameNavigationStarting, 14),
      LUMO_SLOT(ICoreWebView2, remove_FrameNavigationStarting, 15),
      LUMO_SLOT(ICoreWebView2, add_FrameNavigationCompleted, 16),
      LUMO_SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 17),
      LUMO_SLOT(ICoreWebView2, add_ScriptDialogOpening, 18),
      LUMO_SLOT(ICoreWebView2, remove_ScriptDialogOpening, 19),
      LUMO_SLOT(ICoreWebView2, add_PermissionRequested, 20),
      LUMO_SLOT(ICoreWebView2, remove_PermissionRequested, 21),
      LUMO_SLOT(ICoreWebView2, add_ProcessFailed, 22),
      LUMO_SLOT(ICoreWebView2, remove_ProcessFailed, 23),
      LUMO_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 24),
      LUMO_SLOT(ICoreWebView2, ExecuteScript, 26),
      LUMO_SLOT(ICoreWebView2, CapturePreview, 27),
      LUMO_SLOT(ICoreWebView2, Reload, 28),
      LUMO_SLOT(ICoreWebView2, PostWebMessageAsJson, 29),
      LUMO_SLOT(ICoreWebView2, add_WebMessageReceived, 31),
      LUMO_SLOT(ICoreWebView2, remove_WebMessageReceived, 32),
      LUMO_SLOT(ICoreWebView2, get_BrowserProcessId, 34),
      LUMO_SLOT(ICoreWebView2, get_CanGoBack, 35),
      LUMO_SLOT(ICoreWebView2, get_CanGoForward, 36),
      LUMO_SLOT(ICoreWebView2, GoBack, 37),
      LUMO_SLOT(ICoreWebView2, GoForward, 38),
      LUMO_SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 39),
      LUMO_SLOT(ICoreWebView2, Stop, 40),
      LUMO_SLOT(ICoreWebView2, add_NewWindowRequested, 41),
      LUMO_SLOT(ICoreWebView2, remove_NewWindowRequested, 42),
      LUMO_SLOT(ICoreWebView2, add_DocumentTitleChanged, 43),
      LUMO_SLOT(ICoreWebView2, remove_DocumentTitleChanged, 44),
      LUMO_SLOT(ICoreWebView2, get_DocumentTitle, 45),
      LUMO_SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged, 49),
      LUMO_SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged, 50),
      LUMO_SLOT(ICoreWebView2, get_ContainsFullScreenElement, 51),
      LUMO_SLOT(ICoreWebView2, add_WebResourceRequested, 52),
      LUMO_SLOT(ICoreWebView2, remove_WebResourceRequested, 53),
      LUMO_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 54),
      LUMO_SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 55),
      LUMO_SLOT(ICoreWebView2, add_WindowCloseRequested, 56),
      LUMO_SLOT(ICoreWebView2, remove_WindowCloseRequested, 57),

      LUMO_SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 0),
      LUMO_SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 1),
      LUMO_SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled, 2),
      LUMO_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 3),
      LUMO_SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 4),
      LUMO_SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 5),
      LUMO_SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled, 6),
      LUMO_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 7),
      LUMO_SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 8),
      LUMO_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 9),
      LUMO_SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 10),
      LUMO_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 11),
      LUMO_SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled, 14),
      LUMO_SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 15),
      LUMO_SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 16),
      LUMO_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 17),

      LUMO_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 0),
      LUMO_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 2),
      LUMO_SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 3),
      LUMO_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 4),
      LUMO_SLOT(ICoreWebView2WebResourceRequest, get_Uri, 0),
      LUMO_SLOT(ICoreWebView2WebResourceRequest, get_Method, 2),
      LUMO_SLOT(ICoreWebView2WebResourceRequest, get_Headers, 6),
      LUMO_SLOT(ICoreWebView2HttpRequestHeaders, GetHeader, 0),
      LUMO_SLOT(ICoreWebView2Deferral, Complete, 0),
      LUMO_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 0),
      LUMO_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 1),
      LUMO_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 2),
      LUMO_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 0),
      LUMO_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 1),
      LUMO_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 2),
      LUMO_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 5),
      LUMO_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 6),
      LUMO_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 0),
      LUMO_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 1),
      LUMO_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 2),
      LUMO_SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage, 0),
      LUMO_SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId, 1),
      LUMO_SLOT(ICoreWebView2SourceChangedEventArgs, get_IsNewDocument, 0),
      LUMO_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 0),
      LUMO_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 3),
      LUMO_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 5),
      LUMO_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri, 0),
      LUMO_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind, 1),
      LUMO_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message, 2),
      LUMO_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, Accept, 3),
      LUMO_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText, 4),
      LUMO_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText, 6),
      LUMO_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri, 0),
      LUMO_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 1),
      LUMO_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated, 2),
      LUMO_SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State, 4),
      LUMO_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 0),
      LUMO_SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Reason, 0),
      LUMO_SLOT(ICoreWebView2MoveFocusRequestedEventArgs, put_Handled, 2),
      LUMO_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 0),
      LUMO_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 1),
      LUMO_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, 2),
      LUMO_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 5),
      LUMO_SLOT(ICoreWebView2DevToolsProtocolEventReceiver, add_DevToolsProtocolEventReceived, 0),
      LUMO_SLOT(ICoreWebView2DevToolsProtocolEventReceiver, remove_DevToolsProtocolEventReceived,
                1),
      LUMO_SLOT(ICoreWebView2DevToolsProtocolEventReceivedEventArgs, get_ParameterObjectAsJson, 0),
  };
#undef LUMO_SLOT
  // The pattern of failures points at the cause: a run of rows all off by one from some slot
  // onward suggests a missing or extra method just before it, while two rows with exchanged values
  // suggest a swap.
  for (const Case& c : cases) EXPECT_EQ(c.declared, c.published) << c.name;
}

// A copy-and-paste slip that gave two interfaces the same IID would make QueryInterface hand out
// the wrong interface; the values themselves were checked against the published ones by review.
TEST(WebView2ApiTest, IidsAreDistinct) {
  // A new interface has to be added here by hand to be compared. The order has no effect on the
  // result, but failure messages give positions in this array, counted from 0.
  const IID iids[] = {
      ICoreWebView2::kIid,
      ICoreWebView2Controller::kIid,
      ICoreWebView2Environment::kIid,
      ICoreWebView2Settings::kIid,
      ICoreWebView2EnvironmentOptions::kIid,
      ICoreWebView2WebResourceRequest::kIid,
      ICoreWebView2WebResourceResponse::kIid,
      ICoreWebView2WebResourceRequestedEventArgs::kIid,
      ICoreWebView2HttpRequestHeaders::kIid,
      ICoreWebView2HttpResponseHeaders::kIid,
      ICoreWebView2HttpHeadersCollectionIterator::kIid,
      ICoreWebView2Deferral::kIid,
      ICoreWebView2WindowFeatures::kIid,
      ICoreWebView2NavigationStartingEventArgs::kIid,
      ICoreWebView2NavigationCompletedEventArgs::kIid,
      ICoreWebView2ContentLoadingEventArgs::kIid,
      ICoreWebView2SourceChangedEventArgs::kIid,
      ICoreWebView2NewWindowRequestedEventArgs::kIid,
      ICoreWebView2ScriptDialogOpeningEventArgs::kIid,
      ICoreWebView2PermissionRequestedEventArgs::kIid,
      ICoreWebView2ProcessFailedEventArgs::kIid,
      ICoreWebView2WebMessageReceivedEventArgs::kIid,
      ICoreWebView2MoveFocusRequestedEventArgs::kIid,
      ICoreWebView2AcceleratorKeyPressedEventArgs::kIid,
      ICoreWebView2DevToolsProtocolEventReceivedEventArgs::kIid,
      ICoreWebView2DevToolsProtocolEventReceiver::kIid,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::kIid,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::kIid,
      ICoreWebView2ExecuteScriptCompletedHandler::kIid,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::kIid,
      ICoreWebView2CapturePreviewCompletedHandler::kIid,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler::kIid,
      ICoreWebView2NavigationStartingEventHandler::kIid,
      ICoreWebView2ContentLoadingEventHandler::kIid,
      ICoreWebView2SourceChangedEventHandler::kIid,
      ICoreWebView2HistoryChangedEventHandler::kIid,
      ICoreWebView2NavigationCompletedEventHandler::kIid,
      ICoreWebView2ScriptDialogOpeningEventHandler::kIid,
      ICoreWebView2PermissionRequestedEventHandler::kIid,
      ICoreWebView2ProcessFailedEventHandler::kIid,
      ICoreWebView2WebMessageReceivedEventHandler::kIid,
      ICoreWebView2NewWindowRequestedEventHandler::kIid,
      ICoreWebView2DocumentTitleChangedEventHandler::kIid,
      ICoreWebView2ContainsFullScreenElementChangedEventHandler::kIid,
      ICoreWebView2WebResourceRequestedEventHandler::kIid,
      ICoreWebView2WindowCloseRequestedEventHandler::kIid,
      ICoreWebView2DevToolsProtocolEventReceivedEventHandler::kIid,
      ICoreWebView2ZoomFactorChangedEventHandler::kIid,
      ICoreWebView2MoveFocusRequestedEventHandler::kIid,
      ICoreWebView2FocusChangedEventHandler::kIid,
      ICoreWebView2AcceleratorKeyPressedEventHandler::kIid,
      ICoreWebView2NewBrowserVersionAvailableEventHandler::kIid,
  };
  // Derived from the array, so added entries are covered without a second edit. An IID takes 16
  // bytes; the 52 entries here occupy 832, and 832 / 16 is 52.
  const size_t count = sizeof(iids) / sizeof(iids[0]);
  // Compares each entry with those after it, 52 * 51 / 2 = 1326 pairs, few enough that sorting or
  // hashing is not needed.
  for (size_t i = 0; i < count; ++i) {
    // Starting at i + 1 keeps an entry from being compared with itself, which would always be
    // equal, and visits each pair once. For the last i the loop body does not run.
    for (size_t j = i + 1; j < count; ++j) {
      // IsEqualIID compares the full 16 bytes, so IIDs that differ in a single digit count as
      // distinct. An IID array has no names to print, hence the indexes: "entries 0 and 3" would
      // mean ICoreWebView2 and ICoreWebView2Settings.
      EXPECT_FALSE(IsEqualIID(iids[i], iids[j])) << "entries " << i << " and " << j;
    }
  }
}

}  // namespace
}  // namespace lumo::port::win32
