#include "port/gtk/webkit_page_shim.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

namespace lumo::port {
namespace {

// The top frame's shim. Everything it relies on is taken at document start,
// before the page's scripts run, so that a page replacing JSON or
// EventTarget methods later cannot reach the secret or the channel.
constexpr char kTopFrameShim[] = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers['@NAME@'];
  if (!channel) return;
  var token = '@TOKEN@';
  var post = channel.postMessage.bind(channel);
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Message = MessageEvent;
  var location = window.location;
  class WebView extends EventTarget {
    postMessage(value) {
      var json = apply(stringify, JSON, [value]);
      if (json === undefined) throw new TypeError('postMessage: the value has no JSON form');
      post({ t: token, j: json, s: typeof value === 'string', u: String(location.href) });
    }
  }
  var webview = new WebView();
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(window, '__lumoDispatchMessage', {
    value: function (json) {
      apply(dispatch, webview, [new Message('message', { data: apply(parse, JSON, [json]) })]);
    }
  });
})();
)JS";

// Frames (and a top frame without the channel) get a webview whose messages go nowhere.
constexpr char kFrameShim[] = R"JS((function () {
  'use strict';
  if (window.chrome && window.chrome.webview) return;
  class WebView extends EventTarget {
    postMessage(value) {
      if (JSON.stringify(value) === undefined) {
        throw new TypeError('postMessage: the value has no JSON form');
      }
    }
  }
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: new WebView(), enumerable: true });
})();
)JS";

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

}  // namespace

std::string TopFrameShimScript(const std::string& token) {
  std::string script = kTopFrameShim;
  ReplaceAll(&script, "@NAME@", kMessageHandlerName);
  ReplaceAll(&script, "@TOKEN@", token);
  return script;
}

std::string FrameShimScript() { return kFrameShim; }

std::string DispatchMessageScript(const std::string& json) {
  // The JSON text travels as a string literal and is parsed in the page, so
  // that no text of the host is ever run as script.
  const std::string literal =
      nlohmann::json(json).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "void (window.__lumoDispatchMessage && window.__lumoDispatchMessage(" + literal + "));";
}

std::string NewShimToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof(part), "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

}  // namespace lumo::port
