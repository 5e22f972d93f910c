#include "port/gtk/webkit_page_shim.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

namespace lumo::port {
namespace {

// The top frame's shim. Everything it relies on is taken at document start,
// before the page's scripts run, so that a page replacing JSON or
// EventTarget methods later cannot reach the secret or the channel.
//
// The secret is not in the script: WebKit gives the windows a page opens the
// same user scripts and message channel as their opener. The host hands the
// secret to its own view's document (__lumoArm, evaluated in that view only)
// when the shim says hello and when a document commits; messages posted
// before that wait in the shim. A window the page opened is never armed.
constexpr char kTopFrameShim[] = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers['@NAME@'];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Message = MessageEvent;
  var location = window.location;
  var token = null;
  var waiting = [];
  function send(m) { post({ t: token, j: m.j, s: m.s, u: m.u }); }
  class WebView extends EventTarget {
    postMessage(value) {
      var json = apply(stringify, JSON, [value]);
      if (json === undefined) throw new TypeError('postMessage: the value has no JSON form');
      var m = { j: json, s: typeof value === 'string', u: String(location.href) };
      if (token === null) {
        waiting[waiting.length] = m;
      } else {
        send(m);
      }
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
  // Neither writable nor configurable: a page cannot put itself in its place.
  Object.defineProperty(window, '__lumoArm', {
    value: function (secret) {
      if (token !== null || typeof secret !== 'string') return;
      token = secret;
      var pending = waiting;
      waiting = [];
      for (var i = 0; i < pending.length; ++i) send(pending[i]);
    }
  });
  post({ h: true });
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
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

}  // namespace

std::string TopFrameShimScript() {
  std::string script = kTopFrameShim;
  ReplaceAll(&script, "@NAME@", kMessageHandlerName);
  return script;
}

std::string ArmShimScript(const std::string& token) {
  return "void (window.__lumoArm && window.__lumoArm('" + token + "'));";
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
