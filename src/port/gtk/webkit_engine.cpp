/*
 * Turns a request for an environment into a cached WebKitWebContext plus parsed browser flags, and
 * a request for a web view into a WebKitBrowser placed in a suitable GTK container. Both
 * environment variables are read anew at each environment creation, so a later change affects
 * later environments only. Bad arguments and failed view creation come back as the return value,
 * and the callback is then not run. Other outcomes go through PostToMainLoop, so a caller gets its
 * return value before its callback runs.
 */
#include "port/gtk/webkit_engine.h"

#include <gtk/gtk.h>

#include <map>
#include <utility>

#include "port/gtk/gtk_support.h"
#include "port/gtk/webkit_automation.h"
#include "port/gtk/webkit_browser.h"
#include "port/gtk/webkit_scheme.h"

namespace lumo::port {
namespace {

constexpr char kUserDataFolderVariable[] = "WEBVIEW2_USER_DATA_FOLDER";
constexpr char kBrowserArgumentsVariable[] = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// A variable set to nothing gives the same result as an unset one, so an empty folder variable
// selects WebKit's own folders.
std::string EnvironmentValue(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr ? value : "";
}

// The context of a user-data folder ("" for WebKit's own folders), made at
// first need and kept for the life of the process.
WebKitWebContext* ContextForDataFolder(const std::string& folder) {
  static std::map<std::string, WebKitWebContext*> contexts;
  if (auto found = contexts.find(folder); found != contexts.end()) return found->second;
  // Decided before WebKit reads the inspector variables, at its first context.
  static const bool automation = PrepareAutomation();
  WebKitWebContext* context = nullptr;
  if (folder.empty()) {
    context = webkit_web_context_new();
  } else {
    gchar* data = g_build_filename(folder.c_str(), "WebKitGTK", nullptr);
    gchar* cache = g_build_filename(folder.c_str(), "WebKitGTK", "Cache", nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data, "base-cache-directory", cache, nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    // The new context holds its own reference on the manager, so only the local one is dropped
    // here.
    g_object_unref(manager);
    g_free(data);
    g_free(cache);
  }
  RegisterAppScheme(context);
  // WebKit lets one context of the process be automated: the first, the main window's.
  if (automation && contexts.empty()) AllowAutomation(context);
  // Must come after the contexts.empty() test, which would otherwise never hold. The map takes
  // over the creation reference and never releases it.
  contexts.emplace(folder, context);
  return context;
}


// The container a web view goes into, for the parent the control gives.
GtkWidget* ContainerOfParent(GtkWidget* parent) {
  // Tested before GTK_IS_BIN, because a GtkWindow is itself a GtkBin and would be refused there
  // once it has a child.
  if (GTK_IS_WINDOW(parent)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(parent));
    if (child == nullptr) return parent;
    // A child that is a bin is refused even when empty: window > box gives the box, window > frame
    // gives null.
    return GTK_IS_CONTAINER(child) && !GTK_IS_BIN(child) ? child : nullptr;
  }
  if (GTK_IS_BIN(parent)) return gtk_bin_get_child(GTK_BIN(parent)) == nullptr ? parent : nullptr;
  return GTK_IS_CONTAINER(parent) ? parent : nullptr;
}

}  // namespace

std::string WebKitVersionString() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void PostToMainLoop(std::function<void()> task) {
  // The task outlives this call, so it moves to the heap; the destroy notify deletes it once the
  // source is removed, whether or not it ran.
  auto* heap_task = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception must not unwind through GLib's C frames, so it is stopped here.
        CallGuarded(kGtkPort, "a posted engine task",
                    [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---- Factory ------------------------------------------------------------------------------

HRESULT WebKitEngineFactory::CreateCoreWebView2Environment(
    std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)> completed) {
  if (!completed) return kE_INVALIDARG;
  if (!EnsureGtkStarted()) {
    // Without a display no web view can exist; the failure comes as a completion.
    PostToMainLoop([completed = std::move(completed)] { completed(kE_FAIL, nullptr); });
    return kS_OK;
  }
  WebKitWebContext* context = ContextForDataFolder(EnvironmentValue(kUserDataFolderVariable));
  auto environment = std::make_shared<WebKitEnvironment>(
      context, ParseBrowserArguments(EnvironmentValue(kBrowserArgumentsVariable)));
  PostToMainLoop(
      [completed = std::move(completed), environment] { completed(kS_OK, environment); });
  return kS_OK;
}

bool WebKitEngineFactory::IsAwaitedByDriver() const {
  // Presence alone counts: a variable set to an empty value still gives true.
  return g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

HRESULT WebKitEngineFactory::GetBrowserVersionString(std::string* version) {
  if (version == nullptr) return kE_INVALIDARG;
  *version = WebKitVersionString();
  return kS_OK;
}

// ---- Environment --------------------------------------------------------------------------

WebKitEnvironment::WebKitEnvironment(WebKitWebContext* context, BrowserFlags flags)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))), flags_(flags) {}

// Drops only this environment's reference; the context lives on in the cache for the next
// environment with the same folder.
WebKitEnvironment::~WebKitEnvironment() { g_object_unref(context_); }

HRESULT WebKitEnvironment::CreateWebView(
    void* parent, std::shared_ptr<EngineClient> client,
    std::function<void(HRESULT, std::shared_ptr<WebView>)> completed) {
  if (parent == nullptr || !client || !completed || !GTK_IS_WIDGET(parent)) return kE_INVALIDARG;
  GtkWidget* container = ContainerOfParent(GTK_WIDGET(parent));
  if (container == nullptr) return kE_INVALIDARG;
  std::shared_ptr<WebKitBrowser> browser;
  const HRESULT hr =
      WebKitBrowser::Create(shared_from_this(), container, std::move(client), &browser);
  if (!Succeeded(hr)) return hr;
  // The captured pointer keeps the browser alive until the callback has received it.
  PostToMainLoop([completed = std::move(completed), browser = std::move(browser)] {
    completed(kS_OK, browser);
  });
  return kS_OK;
}

HRESULT WebKitEnvironment::get_BrowserVersionString(std::string* version) {
  if (version == nullptr) return kE_INVALIDARG;
  *version = WebKitVersionString();
  return kS_OK;
}

}  // namespace lumo::port
