#include "bridge/bridge_protocol.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "port/app_scheme.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/str_utils.h"

namespace lumo {
namespace {

using nlohmann::json;

// The member `name` of `object`, or null when it is absent or JSON null (or `object` is not an
// object at all).
const json* Member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

bool IsAppOrigin(std::string_view uri) {
  // The scheme compares without case, as URI schemes do; an authority (file://server/...) is a
  // share on another machine, not the application.
  constexpr std::string_view kOrigins[] = {"file:///", port::kAppSchemeRoot};
  for (const std::string_view origin : kOrigins) {
    if (EqualsIgnoringAsciiCase(uri.substr(0, origin.size()), origin)) return true;
  }
  return false;
}

std::optional<std::string> HttpOrigin(std::string_view url) {
  std::string scheme;
  if (StartsWithIgnoringAsciiCase(url, "http://")) {
    scheme = "http";
  } else if (StartsWithIgnoringAsciiCase(url, "https://")) {
    scheme = "https";
  } else {
    return std::nullopt;
  }
  const std::string_view rest = url.substr(scheme.size() + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  // The host ends at the port's colon; an IPv6 address is bracketed and holds colons itself.
  size_t host_end = authority.size();
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host_end = close + 1;
    if (host_end < authority.size() && authority[host_end] != ':') return std::nullopt;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  const std::string_view host = authority.substr(0, host_end);
  std::string_view port;
  if (host_end < authority.size()) port = authority.substr(host_end + 1);
  if (host.empty()) return std::nullopt;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (host_end < authority.size() && port.empty()) return std::nullopt;
  std::string origin = scheme + "://" + LowerAscii(host);
  const bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!port.empty() && !default_port) origin += ":" + std::string(port);
  return origin;
}

bool IsSameOrigin(std::string_view uri, std::string_view origin) {
  if (origin.empty()) return false;
  const std::optional<std::string> uri_origin = HttpOrigin(uri);
  return uri_origin && *uri_origin == origin;
}

std::optional<std::string> JsonValueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

std::optional<std::string> ReadEnvelopeString(const json& message, std::string_view name) {
  const json* member = Member(message, name);
  if (member == nullptr) return std::nullopt;
  return JsonValueText(*member);
}

const json* ReadEnvelopeObject(const json& message, std::string_view name) {
  const json* member = Member(message, name);
  return member != nullptr && member->is_object() ? member : nullptr;
}

BridgeEnvelope ReadEnvelope(std::string_view message_json) {
  BridgeEnvelope envelope;
  // Values nested deeper than kMaxRequestDepth are dropped while parsing (the parser itself keeps
  // no recursion), and the request is refused once its uuid is known: copying or printing such a
  // value recurses once per level and could exhaust the stack.
  bool too_deep = false;
  const json::parser_callback_t limit_depth = [&too_deep](int depth, json::parse_event_t event,
                                                          json&) {
    if (depth < kMaxRequestDepth) return true;
    if (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start) {
      return true;
    }
    too_deep = true;
    return false;
  };
  // Strict parse without exceptions: anything but exactly one JSON value is discarded.
  const json message = json::parse(message_json, limit_depth, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return envelope;  // nobody to answer

  envelope.uuid = ReadEnvelopeString(message, "uuid");
  if (!envelope.uuid) return envelope;
  if (too_deep) {
    envelope.error =
        "Request nested more than " + std::to_string(kMaxRequestDepth) + " levels deep";
    return envelope;
  }

  const json* id = Member(message, "id");
  if (id == nullptr) {
    envelope.error = "Missing request id";
    return envelope;
  }
  const std::string id_text = JsonValueText(*id).value_or(id->dump());
  const std::optional<int32_t> id_value = TextToInt32(id_text);
  if (!id_value) {
    envelope.error = "Unknown function ID: " + id_text;
    return envelope;
  }
  envelope.id = *id_value;

  const json* data = Member(message, "data");
  if (data == nullptr) {
    envelope.error = "Missing request data";
    return envelope;
  }
  if (!data->is_object()) {
    envelope.error = "Request data is not a JSON object";
    return envelope;
  }
  envelope.data = *data;
  return envelope;
}

std::optional<int32_t> TextToInt32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9'))) {
    return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> TextToBoolean(std::string_view text) {
  if (EqualsIgnoringAsciiCase(text, "true")) return true;
  if (EqualsIgnoringAsciiCase(text, "false")) return false;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Only numerals: from_chars alone would also take "nan" and "inf".
  if (text.empty() || !(text.front() == '-' || text.front() == '.' ||
                        (text.front() >= '0' && text.front() <= '9'))) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value != 0;
}

bool HasArg(const json& args, std::string_view name) { return Member(args, name) != nullptr; }

std::string ReadArgString(const json& args, std::string_view name, std::string_view fallback) {
  const json* member = Member(args, name);
  if (member == nullptr) return std::string(fallback);
  std::optional<std::string> text = JsonValueText(*member);
  if (!text) {
    throw BridgeError("Argument " + Quoted(name) + " must be text, not an object or array");
  }
  return std::move(*text);
}

bool ReadArgBoolean(const json& args, std::string_view name, bool fallback) {
  const json* member = Member(args, name);
  if (member == nullptr) return fallback;
  if (member->is_boolean()) return member->get<bool>();
  if (member->is_number()) return member->get<double>() != 0;
  if (member->is_string()) {
    if (const std::optional<bool> value = TextToBoolean(member->get<std::string>())) return *value;
  }
  throw BridgeError("Argument " + Quoted(name) + " is not a boolean");
}

int32_t ReadArgInteger(const json& args, std::string_view name, int32_t fallback) {
  const json* member = Member(args, name);
  if (member == nullptr) return fallback;
  if (member->is_number() || member->is_string()) {
    if (const std::optional<int32_t> value = TextToInt32(*JsonValueText(*member))) return *value;
  }
  throw BridgeError("Argument " + Quoted(name) + " is not an integer");
}

BridgeReply BridgeReply::String(std::string_view text) {
  return BridgeReply(Kind::kSuccess, StrUtils::StringToJsonString(text), true);
}

BridgeReply BridgeReply::Base64String(std::string_view bytes) {
  std::string result;
  result.reserve((bytes.size() + 2) / 3 * 4 + 2);
  result += '"';
  Base64Encode(bytes, &result);  // its alphabet needs no escapes
  result += '"';
  return BridgeReply(Kind::kSuccess, std::move(result), true);
}

BridgeReply BridgeReply::StringArray(const std::vector<std::string>& texts) {
  std::string result = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) result += ',';
    result += StrUtils::StringToJsonString(texts[i]);
  }
  result += ']';
  return BridgeReply(Kind::kSuccess, std::move(result), true);
}

BridgeReply BridgeReply::Json(const nlohmann::json& value) {
  return BridgeReply(Kind::kSuccess,
                     value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
}

BridgeReply BridgeReply::Failure(std::string_view message) {
  return BridgeReply(Kind::kFailure, StrUtils::StringToJsonString(message), true);
}

std::string BuildReplyJson(std::string_view uuid, std::string_view json_result, bool success) {
  std::string reply = "{\"uuid\": ";
  reply += StrUtils::StringToJsonString(uuid);
  reply += success ? ", \"success\": true" : ", \"success\": false";
  reply += ", \"result\": ";
  reply += json_result;
  reply += '}';
  return reply;
}

std::string MainMenuItemClickScript(int item_id) {
  return "lumo.events.onMainMenuItemClick(\"" + std::to_string(item_id) + "\");";
}

std::string TrayMenuItemClickScript(int item_id) {
  return "lumo.events.onTrayMenuItemClick(\"" + std::to_string(item_id) + "\");";
}

std::string NotificationClickScript(std::string_view name) {
  // A JSON string literal is a JavaScript one; being pure ASCII it also cannot hold the line
  // separators U+2028 and U+2029 that older engines reject inside literals.
  return "lumo.events.onNotificationClick(" + StrUtils::StringToJsonString(name) + ");";
}

std::string SecondInstanceScript(const std::vector<std::string>& arguments) {
  std::string list;
  for (const std::string& argument : arguments) {
    list += (list.empty() ? "" : ",") + StrUtils::StringToJsonString(argument);
  }
  return "lumo.events.onSecondInstance([" + list + "]);";
}

// ---- Values of the window functions ----------------------------------------------------------

// The general floating-point format: up to 15 significant digits, no trailing zeros, the
// locale's decimal separator ("1", "1.25" or "1,25").
std::string FormatZoomFactor(double factor, char decimal_separator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", factor);
  std::string text = buffer;
  // snprintf itself follows the C locale's separator; normalise, then apply the wanted one.
  for (char& c : text) {
    if (c == '.' || c == ',') c = decimal_separator;
  }
  return text;
}

// A number with a point as decimal separator, whatever the locale. Zoom factors must be finite
// and positive: anything else is no number for this purpose.
std::optional<double> ParseZoomFactor(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// The value of the text's leading digits (an optional minus sign first): "12abc" gives 12, a
// text without leading digits gives 0. Values beyond 32 bits saturate.
int LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<int>::max()) {
      value = std::numeric_limits<int>::max();
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace lumo
