/*
 * Cuts the language code out of a locale name with ASCII-only tests, and picks which of three
 * variables supplies that name.
 */
#include "port/gtk/locale_language.h"

namespace lumo::port {

std::string LanguageOfLocale(std::string_view locale) {
  // Without a separator end is npos, so substr keeps the whole name: "es" stays "es".
  const size_t end = locale.find_first_of("_.@");
  const std::string_view language = locale.substr(0, end);
  if (language.size() < 2 || language.size() > 3) return {};
  std::string code;
  for (char c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return {};
    code += c;
  }
  return code;
}

std::string LanguageOfLocaleVariables(const char* lc_all, const char* lc_messages,
                                      const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return {};
}

}  // namespace lumo::port
