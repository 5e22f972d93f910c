// The wire protocol between the page script `window.lumo` and the host: the origin test, the
// request envelope, the argument readers that handlers share, the reply, and the one-line
// scripts by which the host calls the page's `lumo.events` handlers.
//
// A request is the JSON object {"id": <function ID>, "uuid": <text>, "data": {<arguments>}}
// posted by the page; a reply is the JSON object
// {"uuid": "<the request's uuid>", "success": true|false, "result": <JSON text>}, written in
// exactly that form (one space after each colon and comma, nothing else) and posted with
// PostWebMessageAsJson. A failure's result is the error text as a JSON string.
//
// Everything here is stateless; any thread. Argument readers throw BridgeError for an argument
// of the wrong kind; the dispatcher turns it into a failure reply, so no handler needs to catch.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumo {

// ---- Origin --------------------------------------------------------------------------------

// Whether `uri` is a document of the application itself: a file:/// page (the archive's pages on
// Windows) or a lumo:/// page (how the gtk port serves the archive). Only such documents may
// reach a native function; messages from any other document are dropped without a reply.
bool IsAppOrigin(std::string_view uri);

// The origin of an http or https URL: scheme and authority, lower-cased, without a default port
// ("HTTP://LocalHost:80/x" gives "http://localhost"); nullopt for anything else (no host, user
// information, another scheme).
std::optional<std::string> HttpOrigin(std::string_view url);

// Whether `uri` belongs to `origin` (as HttpOrigin gives it): the same scheme, host and port.
// An empty origin matches nothing.
bool IsSameOrigin(std::string_view uri, std::string_view origin);

// The plain string the page form's click listener posts outside runtime mode, so that the host
// gives the keyboard focus to the browser.
inline constexpr std::string_view kWebBrowserClickedMessage = "lumo-webbrowser-clicked";

// ---- Errors --------------------------------------------------------------------------------

// A request or argument the bridge cannot use; its text is answered to the page as a failure.
class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Request envelope ----------------------------------------------------------------------

// The text of a JSON value as the bridge reads text: a string's value, a number's JSON form, a
// boolean's "true" or "false". Null, objects and arrays have none.
std::optional<std::string> JsonValueText(const nlohmann::json& value);

// `message`'s member `name` as text; none when the message is not an object or the member is
// absent, null or not readable as text.
std::optional<std::string> ReadEnvelopeString(const nlohmann::json& message, std::string_view name);
// `message`'s member `name` when it is a JSON object, else null.
const nlohmann::json* ReadEnvelopeObject(const nlohmann::json& message, std::string_view name);

// A request as read from the message's JSON text.
struct BridgeEnvelope {
  // The request's uuid; none when the message has no readable uuid, so no reply can be
  // addressed and the message is dropped.
  std::optional<std::string> uuid;
  // Why the request cannot be dispatched (answered as a failure); empty when it can.
  std::string error;
  int32_t id = 0;       // meaningful when error is empty
  nlohmann::json data;  // the arguments object, when error is empty
};

// How deep values may nest in a request (the message object is level 0). No request of the page
// script comes near it; a deeper request is refused.
inline constexpr int kMaxRequestDepth = 128;

// Reads `message_json` (one JSON value, strictly parsed): the uuid first, so that every
// later fault can be answered, then the id (an integer, as a number or as text) and the data
// object. The function ID is not checked against the table here. A message nested deeper than
// kMaxRequestDepth is refused with an error (or has no uuid when the uuid is what nests).
BridgeEnvelope ReadEnvelope(std::string_view message_json);

// Strict decimal conversion: an optional sign and digits only, within 32 bits.
std::optional<int32_t> TextToInt32(std::string_view text);
// "true" or "false" in any case, or a number (0 is false, any other number true).
std::optional<bool> TextToBoolean(std::string_view text);

// ---- Argument readers ----------------------------------------------------------------------
// A member is looked up by name in the request's `data` object; JSON null counts as absent.

// Whether the argument is present (and not null).
bool HasArg(const nlohmann::json& args, std::string_view name);

// Absent gives `fallback`; a string gives its value, a number the text of its JSON form, a
// boolean "true" or "false". Throws BridgeError for an object or an array.
std::string ReadArgString(const nlohmann::json& args, std::string_view name,
                          std::string_view fallback = {});

// Absent gives `fallback`; a boolean gives its value; a string or a number converts as
// TextToBoolean does. Throws BridgeError for anything else.
bool ReadArgBoolean(const nlohmann::json& args, std::string_view name, bool fallback);

// Absent gives `fallback`; an integer number, or a string holding one, within 32 bits gives its
// value. Throws BridgeError for anything else.
int32_t ReadArgInteger(const nlohmann::json& args, std::string_view name, int32_t fallback);

// ---- Values of the window functions -------------------------------------------------------

// A zoom factor as text in the general floating-point format: up to 15 significant digits, no
// trailing zeros, `decimal_separator` as separator ("1", "1.25", "1,25").
std::string FormatZoomFactor(double factor, char decimal_separator);
// A zoom factor written with a point as decimal separator, whatever the locale; none for a text
// that is not such a number, and for zero, negative or non-finite values.
std::optional<double> ParseZoomFactor(std::string_view text);
// The value of the text's leading digits, after an optional sign: "12abc" gives 12, a text
// without leading digits gives 0; values beyond 32 bits saturate.
int LeadingInteger(std::string_view text);

// ---- Replies -------------------------------------------------------------------------------

// What a handler answers: a success or failure reply with its result, none (app.close only), or
// deferred: the handler answers later through the module's DeferReply.
class BridgeReply {
 public:
  enum class Kind { kNone, kSuccess, kFailure, kDeferred };

  static BridgeReply None() { return BridgeReply(Kind::kNone, {}); }
  static BridgeReply Deferred() { return BridgeReply(Kind::kDeferred, {}); }
  // `json_result` must be one complete JSON text; it is inserted unchanged.
  static BridgeReply Success(std::string json_result) {
    return BridgeReply(Kind::kSuccess, std::move(json_result));
  }
  static BridgeReply Boolean(bool value) { return Success(value ? "true" : "false"); }
  static BridgeReply True() { return Boolean(true); }
  // A JSON string literal of `text`.
  static BridgeReply String(std::string_view text);
  // A JSON string literal of the Base64 text of `bytes`.
  static BridgeReply Base64String(std::string_view bytes);
  // A JSON array of string literals, separated by commas without spaces.
  static BridgeReply StringArray(const std::vector<std::string>& texts);
  // `value` as compact JSON; text that is not UTF-8 has U+FFFD in place of its ill-formed bytes.
  static BridgeReply Json(const nlohmann::json& value);
  // A failure whose result is `message` as a JSON string literal.
  static BridgeReply Failure(std::string_view message);

  Kind kind() const { return kind_; }
  const std::string& result() const { return result_; }
  // Whether the result is JSON by the way it was made, so that no one need parse it again to
  // know (a file read answers hundreds of megabytes); false for a result given as text.
  bool well_formed() const { return well_formed_; }

 private:
  BridgeReply(Kind kind, std::string result, bool well_formed = false)
      : kind_(kind), result_(std::move(result)), well_formed_(well_formed) {}

  Kind kind_;
  std::string result_;
  bool well_formed_;
};

// The reply's JSON text. The uuid is written as a JSON string literal: a well-formed UUID comes
// out exactly as received, and any other text still gives valid JSON.
std::string BuildReplyJson(std::string_view uuid, std::string_view json_result, bool success);

// ---- Host-to-page events -------------------------------------------------------------------
// Scripts run in the page to call its `lumo.events` handlers. Item IDs are passed as strings.

// The close query. A handler that throws, or returns a promise that is rejected, cannot keep
// the window open: the script reports it as a close request (lumo.app.close's ID) whose
// `reason` says what failed, posted straight to the host so that a page that replaced
// window.lumo is closed as well.
inline constexpr std::string_view kCloseQueryScript =
    "(function () {\n"
    "  var report = function (error) {\n"
    "    window.chrome.webview.postMessage({id: 50001, uuid: 'close-query-failed',\n"
    "                                       data: {reason: String(error)}});\n"
    "  };\n"
    "  try {\n"
    "    var answer = lumo.events.onCloseQuery();\n"
    "    if (answer && typeof answer.then === 'function') answer.then(null, report);\n"
    "  } catch (error) {\n"
    "    report(error);\n"
    "  }\n"
    "})();";
inline constexpr std::string_view kTrayIconClickScript = "lumo.events.onTrayIconClick();";
std::string MainMenuItemClickScript(int item_id);  // lumo.events.onMainMenuItemClick("7");
std::string TrayMenuItemClickScript(int item_id);  // lumo.events.onTrayMenuItemClick("7");
// The name becomes a string literal whatever it holds (quotes, backslashes, line breaks).
std::string NotificationClickScript(std::string_view name);
// lumo.events.onSecondInstance(["/path/app","a b"]); each argument a string literal as above.
std::string SecondInstanceScript(const std::vector<std::string>& arguments);

}  // namespace lumo
