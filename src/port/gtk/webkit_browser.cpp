/*
 * Wraps one WebKitGTK web view as an engine browser: the app's calls go down to WebKit, and
 * WebKit's signals come back as EngineClient calls. Handlers that merely report pass their news to
 * Notify; those that need an answer flush the queue first and then ask the client directly, which
 * keeps events in order. closed_ is the shared gate: the client may close the browser from inside
 * a call, so it is tested again before the view is used. Navigation ids, the error page flags and
 * a held completion turn WebKit's load events into the client's navigation events.
 */
#include "port/gtk/webkit_browser.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include "port/app_scheme.h"
#include "port/gtk/gtk_support.h"
#include "port/gtk/webkit_automation.h"
#include "port/gtk/webkit_page_shim.h"
#include "port/gtk/webkit_translate.h"

namespace lumo::port {
namespace {

// Marks the web views this engine made, pointing at their browser.
constexpr char kBrowserKey[] = "lumo-webkit-browser";

// HRESULT_FROM_WIN32 of ERROR_PATH_NOT_FOUND and E_ACCESSDENIED: a capture
// file that cannot be created.
constexpr HRESULT kE_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003);
constexpr HRESULT kE_ACCESSDENIED = static_cast<HRESULT>(0x80070005);

// Web error statuses, numbered as the engine seam's users expect.
enum WebErrorStatus : int32_t {
  // The values leave this file as plain numbers in OnNavigationCompleted, so renumbering them
  // would change what the client reads. kWebErrorUnknown also goes with a successful completion.
  kWebErrorUnknown = 0,
  kWebErrorCertificateIsInvalid = 5,
  kWebErrorServerUnreachable = 6,
  kWebErrorTimeout = 7,
  kWebErrorConnectionReset = 10,
  kWebErrorCannotConnect = 12,
  kWebErrorHostNameNotResolved = 13,
  kWebErrorOperationCanceled = 14,
};

// Cancellation is tested first: G_IO_ERROR_CANCELLED shares its domain with the network failures
// below and would otherwise fall through the switch to unknown. Resolver and TLS errors are told
// by their domain alone, whatever their code. For example, a G_IO_ERROR with the code TIMED_OUT
// passes the first tests and gives 7, while a G_IO_ERROR code the switch does not name gives 0, as
// does null.
int32_t WebErrorStatusOf(const GError* error) {
  if (error == nullptr) return kWebErrorUnknown;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return kWebErrorOperationCanceled;
  }
  if (error->domain == G_RESOLVER_ERROR) return kWebErrorHostNameNotResolved;
  if (error->domain == G_TLS_ERROR) return kWebErrorCertificateIsInvalid;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT:
        return kWebErrorTimeout;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return kWebErrorCannotConnect;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return kWebErrorHostNameNotResolved;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return kWebErrorServerUnreachable;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return kWebErrorConnectionReset;  // = BROKEN_PIPE
      default:
        break;
    }
  }
  return kWebErrorUnknown;
}

// Whether WebKit's default answer to a failure is its error page: not for a
// load another one replaced, nor for one turned into a download.
bool ShowsErrorPage(const GError* error) {
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR,
                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// Takes over a string that GLib allocated: the text is copied and then freed, so the caller must
// not use the pointer afterwards. Null gives an empty string.
std::string TakeString(gchar* text) {
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// The switch has no default, so a value that names none of these contexts, such as one cast from a
// number, falls out to false and AddWebResourceRequestedFilter refuses it. A context added to the
// enum has to be listed here too before a filter can use it.
bool IsValidContext(ResourceContext context) {
  switch (context) {
    case ResourceContext::kAll:
    case ResourceContext::kDocument:
    case ResourceContext::kStylesheet:
    case ResourceContext::kImage:
    case ResourceContext::kMedia:
    case ResourceContext::kFont:
    case ResourceContext::kScript:
    case ResourceContext::kXhr:
    case ResourceContext::kFetch:
    case ResourceContext::kOther:
      return true;
  }
  return false;
}

template <typename T>
HRESULT Give(T* out, const T& value) {
  if (out == nullptr) return kE_INVALIDARG;
  *out = value;
  return kS_OK;
}

// ---- Windows the page opens ----------------------------------------------------------------

// A top-level window with a web view related to `related` (WebKit requires
// the relation for window.open). It has its own content manager, so no page
// shim and no message channel: messages there reach no one.
GtkWidget* OpenPageWindow(WebKitWebView* related) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // A view related to an automated one is automated too, as WebKit requires.
  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", manager,
      "is-controlled-by-automation", webkit_web_view_is_controlled_by_automation(related),
      nullptr));
  // The view holds its own reference to the manager, so the one from its creation is dropped.
  g_object_unref(manager);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The window stays hidden until WebKit knows the features window.open asked for. A geometry
  // without a size keeps the 800 by 600 default, and the position asked for is not applied.
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, gpointer w) {
                     GdkRectangle geometry = {};
                     webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(v),
                                                           &geometry);
                     if (geometry.width > 0 && geometry.height > 0) {
                       gtk_window_resize(GTK_WINDOW(w), geometry.width, geometry.height);
                     }
                     gtk_widget_show_all(GTK_WIDGET(w));
                   }),
                   window);
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer w) {
                     const char* title = webkit_web_view_get_title(v);
                     gtk_window_set_title(GTK_WINDOW(w), title != nullptr ? title : "");
                   }),
                   window);
  g_signal_connect(
      view, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), window);
  // A window opened from this one gets the same treatment in turn, without a question to the
  // EngineClient: these views carry no browser pointer, so FromWebView gives null for them.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitNavigationAction*, gpointer) {
                     return OpenPageWindow(v);
                   }),
                   nullptr);
  // WebKit's "create" signal wants the new view, not its window. The window is reached later
  // through the handlers' data.
  return view;
}

// One request may stand for two kinds: a page that asks for sound and picture together gives
// {kMicrophone, kCamera}. The result holds at least one kind, and it has to: with an empty list
// OnPermissionRequest would ask nothing and leave its answer at allow.
std::vector<PermissionKind> PermissionKindsOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::kGeolocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return {PermissionKind::kNotifications};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::kClipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      kinds.push_back(PermissionKind::kMicrophone);
    }
    if (webkit_user_media_permission_is_for_video_device(media)) {
      kinds.push_back(PermissionKind::kCamera);
    }
    if (kinds.empty()) kinds.push_back(PermissionKind::kUnknown);  // screen capture
    return kinds;
  }
  return {PermissionKind::kUnknown};
}

// A type the switch does not name is treated as an alert, the dialog that needs no answer.
ScriptDialogKind DialogKindOf(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ScriptDialogKind::kConfirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ScriptDialogKind::kPrompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return ScriptDialogKind::kBeforeUnload;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    default:
      return ScriptDialogKind::kAlert;
  }
}

// The body of a string property of a JavaScript object; empty when missing.
std::string StringProperty(JSCValue* object, const char* name) {
  // A missing property comes back as an undefined value and not as null, so it is the type test
  // that turns it into an empty string; a number is turned away the same way. The reference
  // returned belongs to the caller and is dropped below.
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value != nullptr && jsc_value_is_string(value)) text = TakeString(jsc_value_to_string(value));
  if (value != nullptr) g_object_unref(value);
  return text;
}

// Strict about the type: values JavaScript takes for true, such as 1 or "yes", give false here, as
// does a missing property.
bool BooleanProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const bool result =
      value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  return result;
}

// Writes a snapshot; the HRESULT the capture's completion reports.
HRESULT WriteSnapshot(cairo_surface_t* surface, PreviewImageFormat format,
                      const std::string& path) {
  // The size getters used for JPEG below give 0 for a surface that is not an image, so other kinds
  // are turned away first.
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return kE_FAIL;
  if (format == PreviewImageFormat::kPng) {
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS
               ? kS_OK
               : kE_ACCESSDENIED;
  }
  // cairo writes PNG itself but not JPEG, so the pixels go through a pixbuf. They are copied, and
  // the surface stays the caller's to destroy.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                  cairo_image_surface_get_height(surface));
  if (pixbuf == nullptr) return kE_FAIL;
  GError* error = nullptr;
  const bool saved =
      gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "90", nullptr);
  if (error != nullptr) {
    std::fprintf(stderr, "gtk: CapturePreview: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(pixbuf);
  return saved ? kS_OK : kE_FAIL;
}

}  // namespace

// ---- Settings -------------------------------------------------------------------------------

WebKitViewSettings::WebKitViewSettings(WebKitSettings* settings)
    : settings_(WEBKIT_SETTINGS(g_object_ref(settings))) {}

// Drops the reference taken in the constructor. This object may outlive the browser and its view,
// since get_Settings hands out shared pointers to it, and that reference keeps settings_ valid
// meanwhile.
WebKitViewSettings::~WebKitViewSettings() { g_object_unref(settings_); }

// Script and developer tools are read from WebKit's own settings object, which the view uses too.
// The rest are flags kept in this object; the browser reads those for messages, dialogs, context
// menus, zoom and error pages in its handlers.
HRESULT WebKitViewSettings::Get(Setting setting, bool* value) {
  if (value == nullptr) return kE_INVALIDARG;
  switch (setting) {
    case Setting::kScript:
      *value = webkit_settings_get_enable_javascript(settings_) != FALSE;
      return kS_OK;
    case Setting::kDevTools:
      *value = webkit_settings_get_enable_developer_extras(settings_) != FALSE;
      return kS_OK;
    case Setting::kWebMessage:
      *value = web_messages_;
      return kS_OK;
    case Setting::kDefaultScriptDialogs:
      *value = default_script_dialogs_;
      return kS_OK;
    case Setting::kStatusBar:
      *value = status_bar_;
      return kS_OK;
    case Setting::kDefaultContextMenus:
      *value = context_menus_;
      return kS_OK;
    case Setting::kZoomControl:
      *value = zoom_control_;
      return kS_OK;
    case Setting::kBuiltInErrorPage:
      *value = error_page_;
      return kS_OK;
  }
  // Reached for a number that names no setting; *value is then left as it was.
  return kE_INVALIDARG;
}

// A flag kept here counts from the next event that reads it. For example, a message that
// OnScriptMessage has already handed to Notify is not tested again when kWebMessage is turned off.
HRESULT WebKitViewSettings::Put(Setting setting, bool value) {
  switch (setting) {
    case Setting::kScript:
      webkit_settings_set_enable_javascript(settings_, value);
      return kS_OK;
    case Setting::kDevTools:
      webkit_settings_set_enable_developer_extras(settings_, value);
      return kS_OK;
    case Setting::kWebMessage:
      web_messages_ = value;
      return kS_OK;
    case Setting::kDefaultScriptDialogs:
      default_script_dialogs_ = value;
      return kS_OK;
    case Setting::kStatusBar:
      status_bar_ = value;
      return kS_OK;
    case Setting::kDefaultContextMenus:
      context_menus_ = value;
      return kS_OK;
    case Setting::kZoomControl:
      zoom_control_ = value;
      return kS_OK;
    case Setting::kBuiltInErrorPage:
      error_page_ = value;
      return kS_OK;
  }
  return kE_INVALIDARG;
}

// ---- Creation and end ---------------------------------------------------------------------

HRESULT WebKitBrowser::Create(std::shared_ptr<WebKitEnvironment> environment, GtkWidget* container,
                              std::shared_ptr<EngineClient> client,
                              std::shared_ptr<WebKitBrowser>* browser) {
  // Creation takes two steps because the signal handlers Build connects lock weak_from_this, which
  // is empty until a shared_ptr owns the object. The out pointer is set last, so the caller gets a
  // browser whose view exists and is connected.
  std::shared_ptr<WebKitBrowser> created(
      new WebKitBrowser(std::move(environment), container, std::move(client)));
  created->Build();
  *browser = std::move(created);
  return kS_OK;
}

// Null comes back for a view without the marker: one made by OpenPageWindow, or one whose browser
// has shut down. The pointer is borrowed, as the view does not keep its browser alive.
WebKitBrowser* WebKitBrowser::FromWebView(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return static_cast<WebKitBrowser*>(g_object_get_data(G_OBJECT(view), kBrowserKey));
}

WebKitBrowser::WebKitBrowser(std::shared_ptr<WebKitEnvironment> environment, GtkWidget* container,
                             std::shared_ptr<EngineClient> client)
    : environment_(std::move(environment)), container_(container), client_(std::move(client)) {}

// The order matters: the content manager gets its message handler and shims before the view that
// uses it exists, settings and policies are given to the view at its construction, and the view
// enters its container last, with its signals connected.
void WebKitBrowser::Build() {
  const BrowserFlags& flags = environment_->flags();
  WebKitSettings* settings = webkit_settings_new();
  // window.open without a gesture reaches NewWindowRequested instead of a blocker.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // The two flags overlap: disable_web_security includes the file-to-file access that
  // file_access_from_files grants alone, and adds access from file pages to other origins.
  if (flags.disable_web_security) {
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  }
  if (flags.file_access_from_files) {
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  }
  // The flag is applied in two places, this setting and the website policy below. With it on,
  // playback needs no gesture and may have sound; with it off, the policy lets silent media start
  // by itself.
  if (flags.autoplay_without_gesture) {
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  }
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay",
      flags.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr);

  content_manager_ = webkit_user_content_manager_new();
  // The token is this browser's secret. ArmShim gives it to the top document's shim, and
  // OnScriptMessage drops page messages that come without it. One token serves the view through
  // its changes of document.
  token_ = NewShimToken();
  webkit_user_content_manager_register_script_message_handler(content_manager_,
                                                              kMessageHandlerName);
  // The shims come first, so that every later script finds window.chrome.webview.
  const std::string top_shim = TopFrameShimScript();
  const std::string frame_shim = FrameShimScript();
  // The pairs borrow the text of top_shim and frame_shim, which is why both are named locals: a
  // pointer taken from a temporary string would dangle inside the loop.
  for (const auto& [source, frames] :
       {std::pair{top_shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME},
        std::pair{frame_shim.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES}}) {
    WebKitUserScript* script = webkit_user_script_new(
        source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, script);
    webkit_user_script_unref(script);
  }

  // Automation is fixed when a view is constructed, so the context's answer has to be read before
  // that.
  const bool automated = webkit_web_context_is_automation_allowed(environment_->context());
  widget_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", environment_->context(),
                                    "user-content-manager", content_manager_, "settings", settings,
                                    "website-policies", policies, "is-controlled-by-automation",
                                    automated, nullptr));
  // A new widget's reference is floating. Sinking it makes the browser an owner beside the
  // container, so the widget survives its removal from the parent in Shutdown.
  g_object_ref_sink(widget_);
  view_ = WEBKIT_WEB_VIEW(widget_);
  if (automated) OfferAutomatedView(view_);
  g_object_set_data(G_OBJECT(view_), kBrowserKey, this);
  settings_ = std::make_shared<WebKitViewSettings>(settings);
  // The view and WebKitViewSettings hold references of their own, so the local ones end here.
  g_object_unref(settings);
  g_object_unref(policies);
  // One cancellable serves the view's pending scripts and snapshots, so that Shutdown can end them
  // together.
  cancellable_ = g_cancellable_new();
  ConnectSignals();

  gtk_widget_set_hexpand(widget_, TRUE);
  gtk_widget_set_vexpand(widget_, TRUE);
  // A box is told to let the view expand and fill. Another container places it by its own rules,
  // for which the expand flags above are set.
  if (GTK_IS_BOX(container_)) {
    gtk_box_pack_start(GTK_BOX(container_), widget_, TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(container_), widget_);
  }
  gtk_widget_show(widget_);
}

// Shutdown does nothing here when Close or the widget's end came first. The content manager and
// the cancellable last until this point, past a Close, because Shutdown still works on both.
WebKitBrowser::~WebKitBrowser() {
  Shutdown(/*destroy_widget=*/true);
  if (content_manager_ != nullptr) g_object_unref(content_manager_);
  if (cancellable_ != nullptr) g_object_unref(cancellable_);
}

// Ends the browser once, whichever comes first: Close, the destructor or GTK destroying the
// widget. closed_ is set before the other steps, so a call that comes back in from one of them
// returns at once. With destroy_widget false GTK is already ending the widget, and giving up the
// browser's reference is enough.
void WebKitBrowser::Shutdown(bool destroy_widget) {
  if (closed_) return;
  closed_ = true;
  queue_.Clear();
  // Pending scripts and snapshots end with a cancellation error. Their callbacks then see closed_
  // and stay silent, so a caller gets no completion after the browser has closed.
  g_cancellable_cancel(cancellable_);
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_manager_,
                                                                kMessageHandlerName);
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), kBrowserKey, nullptr);
  }
  // The members are cleared before the widget is let go. CurrentUri, for one, tests view_ and then
  // answers about:blank.
  GtkWidget* widget = widget_;
  widget_ = nullptr;
  view_ = nullptr;
  if (widget == nullptr) return;
  if (!destroy_widget) {
    g_object_unref(widget);
    return;
  }
  // Out of its container now, destroyed from the main loop: Close may come
  // from inside one of the web view's own signals.
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  }
  // The lambda holds the widget and not the browser, which may be gone when it runs. The browser's
  // reference passes to the lambda and keeps the widget alive until it is destroyed there.
  PostToMainLoop([widget] {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  });
}

// Signal handlers reach the browser through these trampolines: the browser
// stays alive for the handler's length, a closed one hears nothing, and no
// exception reaches WebKit.
template <typename R, typename F>
static R DispatchSignal(gpointer data, const char* where, R fallback, F&& body) {
  auto* raw = static_cast<WebKitBrowser*>(data);
  std::shared_ptr<WebKitBrowser> self = raw->weak_from_this().lock();
  // The lock also fails while the destructor runs. WebKit then gets the fallback, which is FALSE
  // for the signals that ask whether they were dealt with.
  if (self == nullptr) return fallback;
  return CallGuarded(kGtkPort, where, fallback, [&] { return body(*self); });
}

// For signals that return a value, FALSE leaves WebKit's default action in place and TRUE replaces
// it. A closed browser or a failing handler therefore falls back to WebKit's own behaviour, except
// that a permission request is denied and "create" gets null, which opens no window.
void WebKitBrowser::ConnectSignals() {
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     return DispatchSignal(data, "decide-policy", FALSE, [&](WebKitBrowser& b) {
                       return b.closed_ ? FALSE : b.OnDecidePolicy(decision, type);
                     });
                   }),
                   this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     DispatchSignal(data, "load-changed", 0, [&](WebKitBrowser& b) {
                       if (!b.closed_) b.OnLoadChanged(event);
                       return 0;
                     });
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                  gpointer data) -> gboolean {
                     return DispatchSignal(data, "load-failed", FALSE, [&](WebKitBrowser& b) {
                       return b.closed_ ? FALSE : b.OnLoadFailed(error);
                     });
                   }),
                   this);
  const auto notify = [this](const char* signal, void (WebKitBrowser::*method)()) {
    // The member to call travels in a small heap block freed with the connection.
    using Method = void (WebKitBrowser::*)();
    struct Target {
      WebKitBrowser* browser;
      Method method;
    };
    g_signal_connect_data(
        view_, signal, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
          auto* target = static_cast<Target*>(data);
          DispatchSignal(target->browser, "a property notification", 0, [&](WebKitBrowser& b) {
            if (!b.closed_) (b.*(target->method))();
            return 0;
          });
        }),
        new Target{this, method},
        [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
  };
  notify("notify::uri", &WebKitBrowser::OnUriChanged);
  notify("notify::title", &WebKitBrowser::OnTitleChanged);
  notify("notify::zoom-level", &WebKitBrowser::OnZoomChanged);
  g_signal_connect(
      webkit_web_view_get_back_forward_list(view_), "changed",
      G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
        DispatchSignal(data, "back-forward list", 0, [&](WebKitBrowser& b) {
          if (!b.closed_) b.OnHistoryChanged();
          return 0;
        });
      }),
      this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     return DispatchSignal(data, "enter-fullscreen", FALSE, [&](WebKitBrowser& b) {
                       return b.closed_ ? FALSE : b.OnFullscreen(true);
                     });
                   }),
                   this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     return DispatchSignal(data, "leave-fullscreen", FALSE, [&](WebKitBrowser& b) {
                       return b.closed_ ? FALSE : b.OnFullscreen(false);
                     });
                   }),
                   this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     DispatchSignal(data, "close", 0, [&](WebKitBrowser& b) {
                       if (!b.closed_) b.OnClose();
                       return 0;
                     });
                   }),
                   this);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        DispatchSignal(data, "web-process-terminated", 0, [&](WebKitBrowser& b) {
          if (!b.closed_) b.OnProcessTerminated();
          return 0;
        });
      }),
      this);
  g_signal_connect(
      view_, "script-dialog",
      G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
        return DispatchSignal(data, "script-dialog", FALSE, [&](WebKitBrowser& b) {
          return b.closed_ ? FALSE : b.OnScriptDialog(dialog);
        });
      }),
      this);
  g_signal_connect(
      view_, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
        // An unanswered request (a failing handler) is denied.
        const gboolean answered = DispatchSignal(
            data, "permission-request", FALSE,
            [&](WebKitBrowser& b) { return b.closed_ ? FALSE : b.OnPermissionRequest(request); });
        if (!answered) webkit_permission_request_deny(request);
        return TRUE;
      }),
      this);
  g_signal_connect(
      view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
        return DispatchSignal(data, "create", static_cast<GtkWidget*>(nullptr),
                              [&](WebKitBrowser& b) -> GtkWidget* {
                                return b.closed_ ? nullptr : b.OnCreate(action);
                              });
      }),
      this);
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer data) -> gboolean {
                     return DispatchSignal(data, "context-menu", FALSE, [&](WebKitBrowser& b) {
                       return b.closed_ ? FALSE : b.OnContextMenu();
                     });
                   }),
                   this);
  // One handler serves press and release; HandleKey tells them apart by the event's type.
  const auto key = +[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
    return DispatchSignal(data, "a key event", FALSE,
                          [&](WebKitBrowser& b) { return b.closed_ ? FALSE : b.OnKey(event); });
  };
  g_signal_connect(view_, "key-press-event", G_CALLBACK(key), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(key), this);
  g_signal_connect(view_, "scroll-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer data) -> gboolean {
                     return DispatchSignal(data, "scroll-event", FALSE, [&](WebKitBrowser& b) {
                       return b.closed_ ? FALSE : b.OnScroll(event);
                     });
                   }),
                   this);
  g_signal_connect(view_, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     // Focus is merely reported. FALSE below lets GTK and WebKit go on with their
                     // own focus work.
                     DispatchSignal(data, "focus-in-event", 0, [&](WebKitBrowser& b) {
                       if (!b.closed_) b.OnFocus(true);
                       return 0;
                     });
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     DispatchSignal(data, "focus-out-event", 0, [&](WebKitBrowser& b) {
                       if (!b.closed_) b.OnFocus(false);
                       return 0;
                     });
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // No closed_ test is needed here, as Shutdown makes it itself.
                     DispatchSignal(data, "destroy", 0, [&](WebKitBrowser& b) {
                       b.OnWidgetDestroyed();
                       return 0;
                     });
                   }),
                   this);
  // The detail after "::" limits the handler to messages posted through kMessageHandlerName.
  const std::string message_signal = std::string("script-message-received::") + kMessageHandlerName;
  g_signal_connect(
      content_manager_, message_signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        DispatchSignal(data, "script-message-received", 0, [&](WebKitBrowser& b) {
          if (!b.closed_) b.OnScriptMessage(result);
          return 0;
        });
      }),
      this);
}

void WebKitBrowser::OnWidgetDestroyed() {
  // GTK ended the widget (its window went away): the browser is closed from now on.
  Shutdown(/*destroy_widget=*/false);
}

// ---- Helpers --------------------------------------------------------------------------------

bool WebKitBrowser::FilterMatches(const std::string& file_uri, ResourceContext context) const {
  // Filters are compared with the file URI, the form the client knows, and not with the app
  // scheme's. One match is enough; without filters the answer is false, and no request is offered
  // to the client.
  return std::any_of(filters_.begin(), filters_.end(), [&](const Filter& filter) {
    return (filter.context == ResourceContext::kAll || filter.context == context) &&
           UriMatchesPattern(filter.pattern, file_uri);
  });
}

// A file URI is loaded under the app scheme when a filter covers it as a document, because that is
// how the request for the page gets to OfferAppSchemeRequest. Other URIs pass unchanged. The
// filters are read at this moment, so one meant for the page itself has to be added before
// Navigate.
std::string WebKitBrowser::LoadableUri(const std::string& uri) const {
  std::optional<std::string> app_uri = FileUriToAppScheme(uri);
  if (app_uri && FilterMatches(uri, ResourceContext::kDocument)) return *app_uri;
  return uri;
}

// Gives the view's address in the client's form. A view that is gone and one that has no page yet
// both give about:blank.
std::string WebKitBrowser::CurrentUri() const {
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr && uri[0] != '\0' ? AppSchemeToFileUri(uri) : "about:blank";
}

// Whichever way this method returns, answer has been used once: called with nullopt where the
// client is not asked, or moved into the client's call. A new early return has to keep that up, or
// the request stays open.
void WebKitBrowser::OfferAppSchemeRequest(WebKitURISchemeRequest* request,
                                          AppSchemeAnswer answer) {
  if (closed_) return answer(std::nullopt);
  auto self = shared_from_this();  // a handler may drop the control's reference
  const std::string file_uri = AppSchemeToFileUri(webkit_uri_scheme_request_get_uri(request));
  std::vector<std::pair<std::string, std::string>> headers;
  if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        soup,
        [](const char* name, const char* value, gpointer out) {
          static_cast<decltype(headers)*>(out)->emplace_back(name, value);
        },
        &headers);
  }
  std::string accept;
  for (const auto& [name, value] : headers) {
    // Header names are compared without regard to case, as HTTP requires. If Accept comes more
    // than once, the last one counts.
    if (g_ascii_strcasecmp(name.c_str(), "Accept") == 0) accept = value;
  }
  // WebKit's request does not say what kind of resource it wants, so the kind is guessed from the
  // Accept header and the URI before the filters are tried.
  const ResourceContext context = GuessResourceContext(accept, file_uri);
  if (!FilterMatches(file_uri, context)) return answer(std::nullopt);

  // Queued notices go out first, so that the client hears, for instance, of a page's commit before
  // it is asked for that page's images. A notice may make the client close the browser, hence the
  // second test of closed_.
  queue_.Flush();
  if (closed_) return answer(std::nullopt);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ResourceRequest reported;
  reported.uri = file_uri;
  reported.method = method != nullptr ? method : "GET";
  reported.context = context;
  // A copy: the reader may be asked after WebKit's request is answered.
  reported.header = [headers = std::move(headers)](const std::string& name, std::string* value) {
    for (const auto& [header, text] : headers) {
      if (g_ascii_strcasecmp(header.c_str(), name.c_str()) == 0) {
        *value = text;
        return kS_OK;
      }
    }
    // A missing header is an error and leaves *value as it was. A header sent twice gives its
    // first value.
    return kE_INVALIDARG;
  };
  client_->OnWebResourceRequested(reported, std::move(answer));
}

// ---- Signals --------------------------------------------------------------------------------

bool WebKitBrowser::OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // New-window and response decisions are left to WebKit; a new window reaches the client through
  // OnCreate.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The id is given out before the load starts and parked for WEBKIT_LOAD_STARTED to pick up. With
  // last_navigation_id_ at 4 this navigation becomes 5: the client hears of the start with 5, the
  // load's start moves 5 to navigation_id_ and clears the pending one, and the completion carries
  // 5.
  const uint64_t id = ++last_navigation_id_;
  pending_navigation_id_ = id;
  // The failed load's error page will not come now, so a completion held for it is let go. The
  // flush below delivers it before the client hears of the new navigation.
  if (error_page_expected_) {
    error_page_expected_ = false;  // a new navigation replaces the error page
    ReleaseCompletion();
  }
  queue_.Flush();
  if (closed_) return false;
  NavigationStart navigation;
  navigation.uri = AppSchemeToFileUri(uri != nullptr ? uri : "");
  navigation.is_user_initiated = webkit_navigation_action_is_user_gesture(action) != FALSE;
  navigation.is_redirected = webkit_navigation_action_is_redirect(action) != FALSE;
  navigation.navigation_id = id;
  const bool cancel = client_->OnNavigationStarting(navigation);
  if (closed_ || !cancel) return false;  // WebKit's default: go on
  webkit_policy_decision_ignore(decision);
  // A navigation begun during the client's call may have replaced the pending id, and that one has
  // to stay. Left in place, this navigation's own id would be taken by the next load although it
  // is already reported as cancelled.
  if (pending_navigation_id_ == id) pending_navigation_id_ = 0;
  // A cancelled navigation still completes, unsuccessfully.
  Notify([id](EngineClient& client) {
    client.OnNavigationCompleted({false, kWebErrorOperationCanceled, id});
  });
  return true;
}

// An ordinary load passes through started, committed and finished, and is then reported complete.
// A failed one that gets an error page goes through a second round for that page, and its
// completion is held until the second finish. error_page_expected_ covers the gap between the two
// rounds, and error_page_load_ the second round itself.
void WebKitBrowser::OnLoadChanged(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      provisional_ = true;
      if (error_page_expected_) {
        // The failed navigation's error page: same id, no completion of its own.
        error_page_expected_ = false;
        error_page_load_ = true;
        break;
      }
      error_page_load_ = false;
      load_failed_ = false;
      web_error_status_ = kWebErrorUnknown;
      // A load that came without a policy decision gets a fresh id: a pending 5 gives 5, while no
      // pending id with the last at 5 gives 6.
      navigation_id_ = pending_navigation_id_ != 0 ? pending_navigation_id_ : ++last_navigation_id_;
      pending_navigation_id_ = 0;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      provisional_ = false;
      // A commit brings a new document whose shim does not know the token yet. Until it does,
      // OnScriptMessage drops what the page posts.
      ArmShim();
      const std::string source = CurrentUri();
      // A reload commits the same address and so sends no source notice, just the one about
      // content. True marks a new document, where OnUriChanged sends false.
      if (source != committed_source_) {
        committed_source_ = source;
        Notify([](EngineClient& client) {
          client.OnSourceChanged(true);
        });
      }
      // Copied into locals because the notice may run later from the queue, when these members
      // already describe another load.
      const bool error_page = error_page_load_;
      const uint64_t id = navigation_id_;
      Notify([error_page, id](EngineClient& client) {
        client.OnContentLoading(error_page, id);
      });
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      provisional_ = false;
      if (error_page_load_) {
        error_page_load_ = false;
        ReleaseCompletion();  // the failed navigation's
        break;
      }
      bool success = !load_failed_;
      // A page answered with 404 ends as {false, 0, id}, since no error came with it; a refused
      // connection ends as {false, 12, id}.
      const int32_t status = load_failed_ ? web_error_status_ : kWebErrorUnknown;
      if (success) {
        // An answer such as 404 is a failed navigation, as in a browser's history.
        WebKitWebResource* main = webkit_web_view_get_main_resource(view_);
        WebKitURIResponse* response =
            main != nullptr ? webkit_web_resource_get_response(main) : nullptr;
        // A load without a response, or with a code under 400, stays a success: 399 passes and 400
        // does not.
        if (response != nullptr && webkit_uri_response_get_status_code(response) >= 400) {
          success = false;
        }
      }
      held_completion_ = Completion{success, status, navigation_id_};
      // A failure's completion waits for its error page, which comes first.
      if (!error_page_expected_) ReleaseCompletion();
      break;
    }
  }
}

// The completion is taken out before the client hears of it, so a navigation the client starts in
// its callback, which may lead back here, finds nothing to send twice. With nothing held the call
// does nothing, so callers need not check first.
void WebKitBrowser::ReleaseCompletion() {
  if (!held_completion_) return;
  const Completion completion = *held_completion_;
  held_completion_.reset();
  Notify([completion](EngineClient& client) {
    client.OnNavigationCompleted({completion.success, completion.status, completion.id});
  });
}

// Records the failure for WEBKIT_LOAD_FINISHED, which comes afterwards, and settles whether its
// completion has to wait. A failing error page and a cancelled or interrupted load are followed by
// no page to wait for, and with the setting off true stops WebKit's page. The last path returns
// false because it is WebKit's default handling that loads the error page.
bool WebKitBrowser::OnLoadFailed(GError* error) {
  load_failed_ = true;
  web_error_status_ = WebErrorStatusOf(error);
  if (error_page_load_ || !ShowsErrorPage(error)) return false;
  if (!settings_->error_page()) return true;  // TRUE: WebKit shows no error page
  error_page_expected_ = true;
  return false;
}

void WebKitBrowser::OnUriChanged() {
  // A new document reports its URI when it commits. Changes inside a load
  // call, during a provisional load and before an error page belong to such
  // loads; any other change is the same document's (a fragment,
  // history.pushState).
  if (in_api_call_ || provisional_ || error_page_expected_) return;
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || uri[0] == '\0') return;
  const std::string source = AppSchemeToFileUri(uri);
  if (source == committed_source_) return;
  // Recorded before the notice, so that get_Source gives the new address when the client asks from
  // its callback. A step from a.html to a.html#top outside a load ends here and reports false
  // once.
  committed_source_ = source;
  Notify([](EngineClient& client) {
    client.OnSourceChanged(false);
  });
}

// The notice carries no text. The client asks get_DocumentTitle, which reads the view at that
// moment, so a delayed notice still leads to the current title. The zoom and history notices work
// the same way.
void WebKitBrowser::OnTitleChanged() {
  Notify([](EngineClient& client) { client.OnDocumentTitleChanged(); });
}

void WebKitBrowser::OnZoomChanged() {
  Notify([](EngineClient& client) { client.OnZoomFactorChanged(); });
}

void WebKitBrowser::OnHistoryChanged() {
  Notify([](EngineClient& client) { client.OnHistoryChanged(); });
}

bool WebKitBrowser::OnFullscreen(bool entering) {
  // Set ahead of the notice, as get_ContainsFullScreenElement answers from this flag.
  fullscreen_ = entering;
  Notify([](EngineClient& client) {
    client.OnContainsFullScreenElementChanged();
  });
  return false;  // WebKit goes on and makes the top-level window full screen
}

void WebKitBrowser::OnClose() {
  Notify([](EngineClient& client) { client.OnWindowCloseRequested(); });
}

void WebKitBrowser::OnProcessTerminated() {
  // A load that was under way will not commit any more. Left set, the flag would make OnUriChanged
  // ignore address changes until a later load commits.
  provisional_ = false;
  Notify([](EngineClient& client) {
    client.OnProcessFailed(ProcessFailedKind::kRenderProcessExited);
  });
}

// The page's script waits for the answer, so the client is asked directly and not through Notify.
// True tells WebKit that the dialog has been dealt with.
bool WebKitBrowser::OnScriptDialog(WebKitScriptDialog* dialog) {
  if (settings_->default_script_dialogs()) return false;  // WebKit's own dialog
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  queue_.Flush();
  // True keeps WebKit's own dialog from opening for a browser that a flushed notice has just
  // closed. With nothing set, the dialog counts as not accepted.
  if (closed_) return true;
  const char* message = webkit_script_dialog_get_message(dialog);
  // WebKit's getter for the default text takes prompts alone, so the other types pass it by.
  const char* default_text = type == WEBKIT_SCRIPT_DIALOG_PROMPT
                                 ? webkit_script_dialog_prompt_get_default_text(dialog)
                                 : nullptr;
  const ScriptDialogAnswer answer = client_->OnScriptDialogOpening(
      {CurrentUri(), DialogKindOf(type), message != nullptr ? message : "",
       default_text != nullptr ? default_text : ""});
  const bool accepted = answer.accepted;
  // Not accepted: confirm answers false, prompt null, before-unload stays on the page.
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
  } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && accepted) {
    webkit_script_dialog_prompt_set_text(dialog, answer.result_text.c_str());
  }
  return true;
}

bool WebKitBrowser::OnPermissionRequest(WebKitPermissionRequest* request) {
  queue_.Flush();
  if (closed_) return false;
  // Every kind the request stands for must be allowed. WebKit does not tell whether a
  // gesture led to the request.
  bool allow = true;
  // The loop goes on after a refusal, so for a request of microphone and camera the client is
  // asked about both even when it denies the first.
  for (PermissionKind kind : PermissionKindsOf(request)) {
    if (client_->OnPermissionRequested({CurrentUri(), kind, false}) != PermissionState::kAllow) {
      allow = false;
    }
    // When the client closes the browser from its answer, the questions stop, and false makes the
    // signal's trampoline deny the request.
    if (closed_) return false;
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return true;
}

// Null stops the page's window, either because the client took the request over or because the
// browser has closed. Otherwise the page gets a plain top-level window. WebKit loads the address
// into the returned view itself, so nothing here does.
GtkWidget* WebKitBrowser::OnCreate(WebKitNavigationAction* action) {
  queue_.Flush();
  if (closed_) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool handled = client_->OnNewWindowRequested(
      {AppSchemeToFileUri(uri != nullptr ? uri : ""),
       webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (closed_ || handled) return nullptr;
  return OpenPageWindow(view_);
}

// True suppresses WebKit's menu, hence the negation.
bool WebKitBrowser::OnContextMenu() { return !settings_->context_menus(); }

// passed_keys_ remembers the keys that were let through, so that their return can be recognized.
// On the first pass HandleKey declines the key and it is stored; on the second it is found, erased
// and let go up to the window. Without the list one press would be offered to the client twice,
// and HandleKey would count the second as a repeat.
bool WebKitBrowser::OnKey(GdkEventKey* event) {
  // WebKit sends a key the page left alone through the widget once more, so
  // that the window's shortcuts get it: that copy is no new key.
  const PassedKey key_event{event->type, event->time, event->keyval, event->hardware_keycode,
                            event->state};
  const auto passed = std::find_if(passed_keys_.begin(), passed_keys_.end(),
                                   [&](const PassedKey& k) { return k.Same(key_event); });
  if (passed != passed_keys_.end()) {
    passed_keys_.erase(passed);
    return false;
  }
  // A key that was handled is not stored: WebKit does not get it and so cannot send it back.
  if (HandleKey(event)) return true;
  passed_keys_.push_back(key_event);
  // Keys the page uses itself do not come back and would pile up, so the oldest entry goes once
  // the list is longer than kPassedKeysKept.
  if (passed_keys_.size() > kPassedKeysKept) passed_keys_.erase(passed_keys_.begin());
  return false;
}

// GDK's key events carry no repeat flag, so keys_down_ holds the codes of the keys held down, and
// a press of a code already there is a repeat. Press, press and release of code 38 give repeat
// false, true and false, and leave the list without 38. Hardware codes are compared because a
// key's keyval can change with Shift while the key is held.
bool WebKitBrowser::HandleKey(GdkEventKey* event) {
  const bool release = event->type == GDK_KEY_RELEASE;
  const unsigned code = event->hardware_keycode;
  const auto down = std::find(keys_down_.begin(), keys_down_.end(), code);
  const bool repeat = !release && down != keys_down_.end();
  if (release && down != keys_down_.end()) keys_down_.erase(down);
  if (!release && !repeat) keys_down_.push_back(code);

  KeyInput input;
  input.keyval = event->keyval;
  input.hardware_keycode = code;
  input.release = release;
  input.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  input.alt = (event->state & GDK_MOD1_MASK) != 0;
  input.shift = (event->state & GDK_SHIFT_MASK) != 0;
  input.repeat = repeat;
  // Finds what the same key gives with no modifiers in the first layout: on a US keyboard Shift+1
  // arrives as "!" and has "1" as its base. If the key cannot be translated, base_keyval keeps its
  // initial value.
  guint base = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget_));
  if (gdk_keymap_translate_keyboard_state(keymap, code, GdkModifierType(0), 0, &base, nullptr,
                                          nullptr, nullptr)) {
    input.base_keyval = base;
  }
  const std::optional<KeyMessage> key = TranslateKey(input);
  // The client comes first: an accelerator it handles reaches neither the zoom keys below nor the
  // page. If it closes the browser instead, the method has to end here too, as view_ is null by
  // then.
  if (key && key->accelerator) {
    queue_.Flush();
    if (closed_) return true;
    const bool handled = client_->OnAcceleratorKeyPressed({key->kind, key->virtual_key, key->lparam});
    if (closed_ || handled) return true;  // the page does not see the key
  }
  // Releases are left out so that one stroke makes one step, while a held key goes on stepping
  // with its repeated presses. GDK_KEY_equal lets Ctrl work with the unshifted plus key on layouts
  // where the two signs share a key.
  if (!release && input.ctrl && settings_->zoom_control()) {
    const double zoom = webkit_web_view_get_zoom_level(view_);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        webkit_web_view_set_zoom_level(view_, NextZoomStep(zoom, true));
        return true;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(view_, NextZoomStep(zoom, false));
        return true;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(view_, 1.0);
        return true;
      default:
        break;
    }
  }
  return false;
}

// Up is negative and zooms in, the sign delta_y uses for smooth scrolling as well. Just the sign
// counts: deltas of -0.1 and -3 both make one step. A sideways scroll leaves delta at 0 and goes
// on to the page.
bool WebKitBrowser::OnScroll(GdkEventScroll* event) {
  if ((event->state & GDK_CONTROL_MASK) == 0 || !settings_->zoom_control()) return false;
  double delta = 0;
  if (event->direction == GDK_SCROLL_UP) delta = -1;
  if (event->direction == GDK_SCROLL_DOWN) delta = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) delta = event->delta_y;
  if (delta == 0) return false;
  webkit_web_view_set_zoom_level(view_,
                                 NextZoomStep(webkit_web_view_get_zoom_level(view_), delta < 0));
  return true;
}

void WebKitBrowser::OnFocus(bool in) {
  Notify([in](EngineClient& client) { client.OnFocusChanged(in); });
}

// The value comes from a script in the page, so its shape is checked before use: something that is
// no object is dropped, and a property of the wrong type reads as empty or false. A hello is
// answered before the token is compared, because a shim that has not been armed has no token to
// send.
void WebKitBrowser::OnScriptMessage(WebKitJavascriptResult* result) {
  if (!settings_->web_messages()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_object(value)) return;
  if (BooleanProperty(value, "h")) {
    // A shim's hello: from this view's document or from a window it opened,
    // which cannot be told apart here. Arming this view's document is right
    // for both.
    ArmShim();
    return;
  }
  // Only the top document's shim knows the secret; anything else is a frame
  // or a script calling the handler directly.
  if (StringProperty(value, "t") != token_) return;
  // Both readers below share this text, so they work after this method has returned, and copying
  // the message does not copy the JSON.
  auto json = std::make_shared<const std::string>(StringProperty(value, "j"));
  const bool posted_string = BooleanProperty(value, "s");
  WebMessage message;
  message.source = AppSchemeToFileUri(StringProperty(value, "u"));
  message.json = [json](std::string* out) {
    *out = *json;
    return kS_OK;
  };
  message.text = [json, posted_string](std::string* out) {
    if (!posted_string) return kE_INVALIDARG;
    // With exceptions off, broken text gives a discarded value, which is no string and ends in
    // kE_INVALIDARG. A posted string hi is held as "hi" with its quotes and read back without
    // them; a posted object is refused before it is parsed.
    const nlohmann::json parsed = nlohmann::json::parse(*json, nullptr, false);
    if (!parsed.is_string()) return kE_INVALIDARG;
    *out = parsed.get<std::string>();
    return kS_OK;
  };
  // Whether a flush inside a signal or the idle turn delivers the notice is known when it runs and
  // not before, so the flag is filled in then, for which the lambda is mutable. The plain this
  // holds because Shutdown clears the queue.
  Notify([this, message = std::move(message)](EngineClient& client) mutable {
    // From the queue's idle turn WebKit's signal has returned and holds nothing back.
    message.inside_engine_callback = !queue_.InIdleTurn();
    client.OnWebMessageReceived(message);
  });
}

// The script runs in the main frame and in the page's own script world, where the shim was
// injected. No callback is passed, so a failed run goes unreported; the shim's hello leads to
// another try.
void WebKitBrowser::ArmShim() {
  const std::string script = ArmShimScript(token_);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- Controller -----------------------------------------------------------------------------

HRESULT WebKitBrowser::put_Bounds(const Rect& bounds) {
  // After Shutdown widget_ and view_ are null, so the public calls that use them test closed_
  // first. Those with an out pointer test that pointer before it.
  if (closed_) return kE_INVALID_STATE;
  bounds_ = bounds;  // GTK's layout sizes the view: it fills its container
  return kS_OK;
}

HRESULT WebKitBrowser::put_IsVisible(bool visible) {
  if (closed_) return kE_INVALID_STATE;
  gtk_widget_set_visible(widget_, visible);
  return kS_OK;
}

HRESULT WebKitBrowser::get_ZoomFactor(double* zoom) {
  if (zoom == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *zoom = webkit_web_view_get_zoom_level(view_);
  return kS_OK;
}

HRESULT WebKitBrowser::put_ZoomFactor(double zoom) {
  if (closed_) return kE_INVALID_STATE;
  // NaN and the infinities fail isfinite, and a scale must be above zero: 1.0 is natural size and
  // 1.5 half as large again. No upper limit is set here. The client hears of the change through
  // OnZoomChanged.
  if (!std::isfinite(zoom) || zoom <= 0) return kE_INVALIDARG;
  webkit_web_view_set_zoom_level(view_, zoom);
  return kS_OK;
}

HRESULT WebKitBrowser::MoveFocus(MoveFocusReason reason) {
  if (closed_) return kE_INVALID_STATE;
  gtk_widget_grab_focus(widget_);  // every reason: the page keeps its own focused element
  return kS_OK;
}

// A second Close is reported as kE_INVALID_STATE, where Shutdown itself would return quietly.
HRESULT WebKitBrowser::Close() {
  if (closed_) return kE_INVALID_STATE;
  Shutdown(/*destroy_widget=*/true);
  return kS_OK;
}

// ---- Web view -------------------------------------------------------------------------------

HRESULT WebKitBrowser::get_Settings(std::shared_ptr<WebViewSettings>* settings) {
  if (settings == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *settings = settings_;
  return kS_OK;
}

// Gives the address last committed, not the one being loaded: on the way from a.html to b.html it
// answers a.html until b.html commits.
HRESULT WebKitBrowser::get_Source(std::string* uri) {
  if (uri == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *uri = committed_source_;
  return kS_OK;
}

HRESULT WebKitBrowser::Navigate(const std::string& uri) {
  if (closed_) return kE_INVALID_STATE;
  // An absolute URI is needed: WebKit would take "page.html" for a web address.
  if (g_uri_peek_scheme(uri.c_str()) == nullptr) return kE_INVALIDARG;
  const std::string loadable = LoadableUri(uri);
  // WebKit changes the view's address inside this call, well before the page commits. OnUriChanged
  // must not take that for a move within the old document, which is what in_api_call_ is tested
  // for there.
  ApiLoad([&] { webkit_web_view_load_uri(view_, loadable.c_str()); });
  return kS_OK;
}

HRESULT WebKitBrowser::NavigateToString(const std::string& html) {
  if (closed_) return kE_INVALID_STATE;
  // Relative links in the HTML resolve against this root, so what they name is requested under the
  // app scheme.
  const std::string base(kAppSchemeRoot);
  ApiLoad([&] { webkit_web_view_load_html(view_, html.c_str(), base.c_str()); });
  return kS_OK;
}

// With nothing to go back to WebKit does nothing, and the result is still kS_OK; get_CanGoBack
// tells beforehand. GoForward behaves alike.
HRESULT WebKitBrowser::GoBack() {
  if (closed_) return kE_INVALID_STATE;
  ApiLoad([&] { webkit_web_view_go_back(view_); });
  return kS_OK;
}

HRESULT WebKitBrowser::GoForward() {
  if (closed_) return kE_INVALID_STATE;
  ApiLoad([&] { webkit_web_view_go_forward(view_); });
  return kS_OK;
}

HRESULT WebKitBrowser::Reload() {
  if (closed_) return kE_INVALID_STATE;
  ApiLoad([&] { webkit_web_view_reload(view_); });
  return kS_OK;
}

// A load stopped on its way fails with WebKit's cancellation error, so it gets no error page and
// completes as {false, 14, id}.
HRESULT WebKitBrowser::Stop() {
  if (closed_) return kE_INVALID_STATE;
  ApiLoad([&] { webkit_web_view_stop_loading(view_); });
  return kS_OK;
}

// kS_OK means that the script was handed over; its outcome comes later through completed. If the
// browser closes before then, completed is not called, so a caller must not rely on it for
// cleaning up.
HRESULT WebKitBrowser::ExecuteScript(const std::string& script,
                                     std::function<void(HRESULT, const std::string&)> completed) {
  if (closed_) return kE_INVALID_STATE;
  // Carries what the callback needs while the script runs. The browser is held weakly, so a slow
  // script does not keep it alive, and the callback's unique_ptr frees the block on its early
  // return too.
  struct Call {
    std::weak_ptr<WebKitBrowser> browser;
    std::function<void(HRESULT, const std::string&)> completed;
  };
  auto* call = new Call{weak_from_this(), std::move(completed)};
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        HRESULT hr = kS_OK;
        // A script whose value is 2 completes with kS_OK and 2, the string hi with "hi" in its
        // quotes, undefined with kS_OK and null, and a script that throws with kE_FAIL and null.
        std::string json = "null";  // undefined and values without a JSON form
        if (error != nullptr) {
          // A script that threw fails; a result WebKit cannot hand over is null.
          if (!g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR,
                               WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
            hr = kE_FAIL;
          }
          g_error_free(error);
        } else if (value != nullptr && !jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text != nullptr) json = text;
          g_free(text);
        }
        if (value != nullptr) g_object_unref(value);
        std::shared_ptr<WebKitBrowser> browser = call->browser.lock();
        if (browser == nullptr || browser->closed_ || !call->completed) return;
        // The guard is needed because the callback is called from GLib's C code, through which an
        // exception must not unwind.
        CallGuarded(kGtkPort, "ExecuteScript's completion", [&] { call->completed(hr, json); });
      },
      call);
  return kS_OK;
}

HRESULT WebKitBrowser::CapturePreview(PreviewImageFormat format, const std::string& file_path,
                                      std::function<void(HRESULT)> completed) {
  if (closed_) return kE_INVALID_STATE;
  if (file_path.empty() ||
      (format != PreviewImageFormat::kPng && format != PreviewImageFormat::kJpeg)) {
    return kE_INVALIDARG;
  }
  // The file is created (or emptied) now, so that a path that cannot be
  // written fails the call itself.
  if (FILE* file = g_fopen(file_path.c_str(), "wb")) {
    std::fclose(file);
  } else {
    // errno is read before another call can change it. A missing folder gives ENOENT and so
    // kE_PATH_NOT_FOUND; a folder that may not be written gives EACCES and so kE_ACCESSDENIED,
    // which also stands for the remaining causes.
    return errno == ENOENT || errno == ENOTDIR ? kE_PATH_NOT_FOUND : kE_ACCESSDENIED;
  }
  struct Call {
    std::weak_ptr<WebKitBrowser> browser;
    PreviewImageFormat format;
    std::string path;
    std::function<void(HRESULT)> completed;
  };
  auto* call = new Call{weak_from_this(), format, file_path, std::move(completed)};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::shared_ptr<WebKitBrowser> browser = call->browser.lock();
        // Stands unless a picture was both taken and written.
        HRESULT hr = kE_FAIL;
        if (surface != nullptr) {
          // For a browser closed meanwhile nothing is written, and the file stays as the call
          // created it, empty. The surface still has to be destroyed.
          if (browser != nullptr && !browser->closed_)
            hr = WriteSnapshot(surface, call->format, call->path);
          cairo_surface_destroy(surface);
        } else if (error != nullptr) {
          std::fprintf(stderr, "gtk: CapturePreview: %s\n", error->message);
        }
        if (error != nullptr) g_error_free(error);
        if (browser == nullptr || browser->closed_ || !call->completed) return;
        CallGuarded(kGtkPort, "CapturePreview's completion", [&] { call->completed(hr); });
      },
      call);
  return kS_OK;
}

HRESULT WebKitBrowser::get_BrowserProcessId(uint32_t* pid) {
  if (pid == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *pid = 0;  // WebKit does not tell the web process's id
  return kS_OK;
}

HRESULT WebKitBrowser::get_CanGoBack(bool* value) {
  if (value == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *value = webkit_web_view_can_go_back(view_) != FALSE;
  return kS_OK;
}

HRESULT WebKitBrowser::get_CanGoForward(bool* value) {
  if (value == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *value = webkit_web_view_can_go_forward(view_) != FALSE;
  return kS_OK;
}

HRESULT WebKitBrowser::get_DocumentTitle(std::string* title) {
  if (title == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  const char* text = webkit_web_view_get_title(view_);
  *title = text != nullptr ? text : "";
  return kS_OK;
}

HRESULT WebKitBrowser::get_ContainsFullScreenElement(bool* value) {
  if (value == nullptr) return kE_INVALIDARG;
  if (closed_) return kE_INVALID_STATE;
  *value = fullscreen_;
  return kS_OK;
}

HRESULT WebKitBrowser::AddWebResourceRequestedFilter(const std::string& uri,
                                                     ResourceContext context) {
  if (closed_) return kE_INVALID_STATE;
  if (uri.empty() || !IsValidContext(context)) return kE_INVALIDARG;
  // Equal filters are not merged: one added twice is stored twice and takes two removals to go.
  filters_.push_back({uri, context});
  return kS_OK;
}

HRESULT WebKitBrowser::RemoveWebResourceRequestedFilter(const std::string& uri,
                                                        ResourceContext context) {
  if (closed_) return kE_INVALID_STATE;
  // Patterns are compared as text and not by what they match, and the context has to be the same,
  // so a filter is removed with the very arguments that added it.
  const auto found = std::find_if(filters_.begin(), filters_.end(), [&](const Filter& filter) {
    return filter.pattern == uri && filter.context == context;
  });
  if (found == filters_.end()) return kE_INVALIDARG;
  filters_.erase(found);
  return kS_OK;
}

HRESULT WebKitBrowser::AddScriptToExecuteOnDocumentCreated(const std::string& script) {
  if (closed_) return kE_INVALID_STATE;
  // The script counts from the next document on; the one already shown does not run it. Adding the
  // same script twice makes it run twice.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, user_script);
  webkit_user_script_unref(user_script);
  return kS_OK;
}

HRESULT WebKitBrowser::PostWebMessageAsJson(const std::string& json) {
  if (closed_) return kE_INVALID_STATE;
  if (!settings_->web_messages()) return kE_INVALID_STATE;
  // The JSON becomes part of a script's text below, so text that is not valid JSON is stopped here
  // before it can break that script.
  if (!nlohmann::json::accept(json)) return kE_INVALIDARG;
  const std::string script = DispatchMessageScript(json);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  // Says that the script was handed over, not that a listener in the page received the message.
  return kS_OK;
}

HRESULT WebKitBrowser::SubscribeToDevToolsProtocolEvent(const std::string&) {
  return kE_NOTIMPL;  // WebKit offers no DevTools protocol to its embedder
}

}  // namespace lumo::port
