#include "port/gtk/webkit_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "port/app_scheme.h"
#include "port/gtk/gtk_support.h"
#include "port/gtk/webkit_browser.h"
#include "port/gtk/webkit_translate.h"
#include "util/ascii.h"

namespace lumo::port {
namespace {

// A content type for a body without a Content-Type header: from the name.
std::string GuessContentType(const std::string& uri, const std::vector<uint8_t>& body) {
  gchar* guessed =
      g_content_type_guess(uri.c_str(), body.empty() ? nullptr : body.data(), body.size(), nullptr);
  gchar* mime = guessed != nullptr ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string result = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return result;
}

void FinishWithBytes(WebKitURISchemeRequest* request, std::vector<uint8_t> body, int status,
                     const std::string& reason,
                     const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string content_type) {
  const gsize size = body.size();
  auto* heap_body = new std::vector<uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap_body->data(), heap_body->size(),
      [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, heap_body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status,
                                        reason.empty() ? nullptr : reason.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    if (EqualsIgnoringAsciiCase(name, "Content-Type")) content_type = value;
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void FinishNotFound(WebKitURISchemeRequest* request, const std::string& uri) {
  const std::string text = "Not found: " + uri + "\n";
  FinishWithBytes(request, std::vector<uint8_t>(text.begin(), text.end()), 404, "Not Found", {},
                  "text/plain; charset=utf-8");
}

// What file:///path would give: the file, when it is a regular one.
void FinishFromDisk(WebKitURISchemeRequest* request, const std::string& file_uri) {
  std::string without_query = file_uri.substr(0, file_uri.find_first_of("?#"));
  gchar* path = g_filename_from_uri(without_query.c_str(), nullptr, nullptr);
  if (path == nullptr) {
    FinishNotFound(request, file_uri);
    return;
  }
  GFile* file = g_file_new_for_path(path);
  g_free(path);
  GFileInfo* info =
      g_file_query_info(file,
                        G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE
                                                       "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  GFileInputStream* stream = nullptr;
  if (info != nullptr && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) {
    stream = g_file_read(file, nullptr, nullptr);
  }
  if (stream == nullptr) {
    FinishNotFound(request, file_uri);
  } else {
    const char* content_type = g_file_info_get_content_type(info);
    gchar* mime = content_type != nullptr ? g_content_type_get_mime_type(content_type) : nullptr;
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info),
                                     mime != nullptr ? mime : "application/octet-stream");
    g_free(mime);
    g_object_unref(stream);
  }
  if (info != nullptr) g_object_unref(info);
  g_object_unref(file);
}

void FinishFailed(WebKitURISchemeRequest* request) {
  GError* error =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request could not be served");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Finishes `request` with a handler's response, or with the file the URI names when there is
// none; a failure on the way (an exception of the response object) ends in an error answer.
void FinishAppSchemeRequest(WebKitURISchemeRequest* request,
                            std::optional<ResourceResponse> response) {
  const bool finished = CallGuarded(kGtkPort, "the app scheme's request", false, [&] {
    if (response) {
      FinishWithResponse(request, std::move(*response));
    } else {
      FinishFromDisk(request, AppSchemeToFileUri(webkit_uri_scheme_request_get_uri(request)));
    }
    return true;
  });
  if (!finished) FinishFailed(request);
}

void OnAppSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitBrowser* browser =
      WebKitBrowser::FromWebView(webkit_uri_scheme_request_get_web_view(request));
  if (browser == nullptr) return FinishAppSchemeRequest(request, std::nullopt);
  // The answer may come after this returns (a handler's deferral): it keeps the request alive
  // until then, and a request is finished exactly once.
  g_object_ref(request);
  auto finished = std::make_shared<bool>(false);
  auto finish = [request, finished](std::optional<ResourceResponse> response) {
    if (*finished) return;
    *finished = true;
    FinishAppSchemeRequest(request, std::move(response));
    g_object_unref(request);
  };
  const bool offered = CallGuarded(kGtkPort, "the app scheme's request", false, [&] {
    browser->OfferAppSchemeRequest(request, finish);
    return true;
  });
  if (!offered && !*finished) {
    *finished = true;  // the offer failed before anything answered
    FinishFailed(request);
    g_object_unref(request);
  }
}

}  // namespace

void RegisterAppScheme(WebKitWebContext* context) {
  const std::string scheme(kAppSchemeName);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), OnAppSchemeRequest, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the application's pages are secure contexts (media devices,
  // clipboard, crypto). CORS-enabled: fetch, XHR and module scripts work
  // between them. Display-isolated: only pages of the app scheme may load or
  // frame its resources, so a remote page cannot read the application's files.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

void FinishWithResponse(WebKitURISchemeRequest* request, ResourceResponse response) {
  // A status no HTTP answer has is an error of whoever made the response.
  if (response.status_code < 100 || response.status_code > 999) {
    FinishFailed(request);
    return;
  }
  std::vector<uint8_t> body = std::move(response.content);
  const std::vector<std::pair<std::string, std::string>> header_lines =
      ParseHeaderLines(response.headers);
  // Guessing sniffs the body; only a response without a Content-Type header needs it.
  std::string content_type;
  if (std::none_of(header_lines.begin(), header_lines.end(), [](const auto& line) {
        return EqualsIgnoringAsciiCase(line.first, "Content-Type");
      })) {
    const std::string uri = AppSchemeToFileUri(webkit_uri_scheme_request_get_uri(request));
    content_type = GuessContentType(uri, body);
  }
  FinishWithBytes(request, std::move(body), response.status_code, response.reason_phrase,
                  header_lines, std::move(content_type));
}

}  // namespace lumo::port
