// The floor of serving an application through a custom scheme: the least a host does to serve
// a folder's files to a page through WebKit's URI-scheme API, with GTK and WebKitGTK used
// directly and nothing of Lumo.
//
//   scheme_floor FOLDER DATA_FOLDER
//
// Registers the scheme "floor" (secure and CORS-enabled, as an application's scheme is) on a
// context whose data lives in DATA_FOLDER, answers floor:///PATH with FOLDER/PATH read through
// a GIO stream and its guessed content type (404 for anything else), loads floor:///index.html
// in an 800 x 600 window, and prints the page's title once it starts with "result " (then
// ends). Single-threaded: everything runs on the GTK main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_folder;

void Serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* file_path = g_build_filename(g_folder.c_str(), path != nullptr ? path : "", nullptr);
  GFile* file = g_file_new_for_path(file_path);
  GFileInfo* info = g_file_query_info(
      file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  GFileInputStream* stream = info != nullptr ? g_file_read(file, nullptr, nullptr) : nullptr;
  if (stream == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    gchar* mime = g_content_type_get_mime_type(g_file_info_get_content_type(info));
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info),
                                     mime);
    g_free(mime);
    g_object_unref(stream);
  }
  if (info != nullptr) g_object_unref(info);
  g_object_unref(file);
  g_free(file_path);
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr || std::strncmp(title, "result ", 7) != 0) return;
  std::printf("%s\n", title);
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scheme_floor FOLDER DATA_FOLDER\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "scheme_floor: no display\n");
    return 1;
  }
  g_folder = argv[1];
  const std::string data = argv[2];
  const std::string cache = data + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "floor", Serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(
      100,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "scheme_floor: the page gave no result\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor:///index.html");
  gtk_main();
  g_object_unref(context);
  g_object_unref(manager);
  return 0;
}
