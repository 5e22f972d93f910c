// FakeSettings: the stand-in's ICoreWebView2Settings, nine Boolean properties that keep what
// was put. Every one starts TRUE, the runtime's default.
// Owned by its web view (and whoever holds a reference); the web view's thread.
#pragma once

#include "port/win32/webview2/standin/standin_support.h"

namespace lumo::webview2_standin {

// Holds nine independent on/off switches and hands them back through the COM settings interface.
// Each getter and setter pair names one field and leaves the work to the shared Get and Put
// helpers, so the null check and the normalising of values live in one place. A switch has no
// effect inside this class: a value that is put only changes what the matching getter answers
// next. There is no locking, so calls have to stay on one thread.
class FakeSettings final : public ComObject<ICoreWebView2Settings> {
 public:
  // The order of these overrides is free, because the interface declaration fixes the vtable
  // layout. Each pair must name the same field in both halves, or a put would show up under
  // another property.
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override {
    return Get(script_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    // Put gets the field's address because it writes it, while Get takes a copy of the value.
    return Put(&script_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override {
    return Get(web_message_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    return Put(&web_message_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override {
    return Get(default_script_dialogs_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
    return Put(&default_script_dialogs_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override {
    return Get(status_bar_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return Put(&status_bar_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override {
    return Get(dev_tools_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return Put(&dev_tools_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override {
    return Get(default_context_menus_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return Put(&default_context_menus_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) override {
    return Get(host_objects_allowed_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    return Put(&host_objects_allowed_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override {
    return Get(zoom_control_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return Put(&zoom_control_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) override {
    return Get(built_in_error_page_enabled_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override {
    return Put(&built_in_error_page_enabled_, value);
  }

 private:
  // Static, since it needs only the field value it is given and no other state of the object.
  static HRESULT Get(BOOL field, BOOL* out) {
    // The out pointer comes from the caller, so null is answered with an error before anything is
    // written. Put needs no such check, as its pointer is the address of a member.
    if (!out) return E_POINTER;
    *out = field;
    return S_OK;
  }
  // Any non-zero BOOL is TRUE; the getter answers the canonical TRUE.
  static HRESULT Put(BOOL* field, BOOL value) {
    *field = value ? TRUE : FALSE;
    return S_OK;
  }

  // Starting values are set here, so a new object answers TRUE to each getter before any put. A
  // new property needs a field with its own initial value as well as both accessors.
  BOOL script_enabled_ = TRUE;
  BOOL web_message_enabled_ = TRUE;
  BOOL default_script_dialogs_enabled_ = TRUE;
  BOOL status_bar_enabled_ = TRUE;
  BOOL dev_tools_enabled_ = TRUE;
  BOOL default_context_menus_enabled_ = TRUE;
  BOOL host_objects_allowed_ = TRUE;
  BOOL zoom_control_enabled_ = TRUE;
  BOOL built_in_error_page_enabled_ = TRUE;
};

}  // namespace lumo::webview2_standin
