// The user's language from the POSIX locale variables, for localized start-up
// messages. Pure functions over strings, so that the parsing is testable
// without touching the process environment. Any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace lumo::port {

// The language part of a locale name, lower-cased: the two or three letters
// before the first "_", "." or "@" ("es_MX.UTF-8" -> "es", "sr@latin" -> "sr").
// Anything else ("C", "POSIX", "", "english") gives "".
std::string LanguageOfLocale(std::string_view locale);

// The language the C library would use for messages: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and non-empty decides, even when it names
// no language ("C"). Null stands for an unset variable.
std::string LanguageOfLocaleVariables(const char* lc_all, const char* lc_messages,
                                      const char* lang);

}  // namespace lumo::port
