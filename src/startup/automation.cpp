/*
 * Turns the two environment values into an Automation, then into a browser argument.
 * ReadAutomation ignores the port unless automation is on, and resets the result to off when the
 * port is bad.
 */
#include "startup/automation.h"

#include <charconv>

namespace lumo {

Status ReadAutomation(const std::optional<std::string>& automation,
                      const std::optional<std::string>& port, Automation* result) {
  *result = Automation{};
  if (automation != "1") return Status::Ok();
  result->on = true;
  if (!port || port->empty()) return Status::Ok();
  int value = 0;
  const char* end = port->data() + port->size();
  const auto [stop, error] = std::from_chars(port->data(), end, value);
  // The number must fill the whole string: "9222x" stops early, and a value too large for int sets
  // `error`.
  if (error != std::errc() || stop != end || value < 1 || value > 65535) {
    *result = Automation{};
    return Status::InvalidArgument(std::string(kAutomationPortVariable) +
                                   " must be a port number from 1 to 65535, not \"" + *port +
                                   "\"");
  }
  result->port = value;
  return Status::Ok();
}

std::string BrowserArgumentsFor(const Automation& automation, std::string_view arguments) {
  std::string result(arguments);
  if (!automation.on) return result;
  // The space separates the port switch from the caller's last argument.
  if (!result.empty()) result += ' ';
  return result + "--remote-debugging-port=" + std::to_string(automation.port);
}

}  // namespace lumo
