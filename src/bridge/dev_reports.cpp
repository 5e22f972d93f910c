/*
 * Carries page faults to the terminal in two halves joined only by a message shape: a script that
 * posts objects marked with lumoDev, and a parser that turns such an object's JSON into text.
 * Member names must stay the same in both halves. A message without a textual lumoDev is declined,
 * while other missing or mistyped members just leave their part empty.
 */
#include "bridge/dev_reports.h"

#include <nlohmann/json.hpp>

namespace lumo {
namespace {

// Load failures of elements do not bubble, so the error listener must capture (the final true) to
// see them at window; uncaught script errors have window itself as target.
constexpr std::string_view kReporterScript = R"js((function () {
  // Dev mode: tells the terminal what went wrong in the page.
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  function post(kind, message, source, line, column) {
    try {
      webview.postMessage({lumoDev: kind, message: String(message), source: String(source || ''),
                           line: line || 0, column: column || 0});
    } catch (e) {}
  }
  window.addEventListener('error', function (event) {
    var target = event.target;
    if (target && target !== window && (target.src || target.href)) {
      post('failed to load', '<' + String(target.tagName).toLowerCase() + '>',
           target.src || target.href, 0, 0);
      return;
    }
    post('page error', event.message || String(event.error), event.filename, event.lineno,
         event.colno);
  }, true);
  window.addEventListener('unhandledrejection', function (event) {
    var reason = event.reason;
    post('unhandled rejection', reason && reason.stack ? reason.stack : String(reason),
         location.href, 0, 0);
  });
  var consoleError = console.error;
  console.error = function () {
    var parts = [];
    for (var i = 0; i < arguments.length; i++) {
      var value = arguments[i];
      parts.push(value && value.stack ? value.stack : String(value));
    }
    post('console.error', parts.join(' '), location.href, 0, 0);
    return consoleError.apply(console, arguments);
  };
})();
)js";

}  // namespace

std::string_view DevReporterScript() { return kReporterScript; }

std::optional<std::string> DevReportLine(std::string_view message_json) {
  // Malformed text gives a discarded value, not an exception, and the object test below rejects
  // that too.
  const nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto kind = message.find("lumoDev");
  if (kind == message.end() || !kind->is_string()) return std::nullopt;
  auto text = [&message](const char* name) {
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // A fraction or text reads as 0, like an absent member.
  auto number = [&message](const char* name) {
    const auto it = message.find(name);
    return it != message.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  std::string line = kind->get<std::string>() + ": " + text("message");
  std::string where = text("source");
  if (!where.empty()) {
    if (const int64_t row = number("line"); row > 0) {
      where += ":" + std::to_string(row);
      if (const int64_t column = number("column"); column > 0) where += ":" + std::to_string(column);
    }
    line += " (" + where + ")";
  }
  return line;
}

}  // namespace lumo
