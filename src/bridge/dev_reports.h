// What a page in dev mode tells the developer's terminal: a script the page runs first reports
// uncaught errors, rejected promises nobody handles, console.error calls and elements whose
// resource failed to load, as web messages the bridge prints instead of dispatching. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// The reporting script; it posts {lumoDev: kind, message, source, line, column}.
std::string_view DevReporterScript();

// The terminal line for a dev report (the JSON text of a web message), or nullopt when the
// message is not one: "page error: TypeError: x is undefined (lumo:///www/app.js:12:5)".
std::optional<std::string> DevReportLine(std::string_view message_json);

}  // namespace lumo
