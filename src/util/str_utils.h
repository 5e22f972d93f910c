// Text helpers of the page form and the bridge: JSON string literals for replies, MIME types of
// served files, splitting and joining, escaping text for embedding in JavaScript, and a few small
// parsers. Some helpers have no caller in the runtime; they are kept for the tools that share
// this unit.
//
// StrUtils is a set of static functions with no state of its own; it is never instantiated.
// Strings are UTF-8. Functions that count or escape characters work on Unicode code points and
// read any byte sequence that is not valid UTF-8 as U+FFFD, so no input makes them fail; the
// functions that only search for and replace ASCII text pass other bytes through unchanged.
// Every function may be called from any thread (GetRandomString serialises its shared generator;
// GetFileMIMEType reads the process-wide MimeTable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/status.h"

namespace lumo {

// How SubStringExists searches.
struct StringSearchOptions {
  // Direction of the search. The whole text is searched either way, so the direction only
  // decides which occurrence is met first and never changes whether one is found.
  bool forward = true;
  bool match_case = false;
  // The match must not touch a word character on either side (see SubStringExists).
  bool whole_word = false;
};

// The "null" of a variant, as distinct from an empty (unassigned) one.
struct VariantNull {};

// The values OleVarToStr accepts: empty, null, text, integer, floating point and Boolean.
// Dates are not carried: no caller passes one.
using OleVariant = std::variant<std::monostate, VariantNull, std::string, int64_t, double, bool>;

class StrUtils {
 public:
  StrUtils() = delete;

  // The JSON string literal of `value`, enclosing quotes included. Quote, backslash and slash get
  // a backslash; backspace, tab, line feed, form feed and carriage return their short escapes;
  // other characters below 32 and every character above 127 become \uXXXX (upper-case hex; a
  // character above U+FFFF as its two UTF-16 surrogates). The result is therefore pure ASCII.
  static std::string StringToJsonString(std::string_view value);

  // The MIME type for the extension of `file_name`, from MimeTable::Instance();
  // "application/octet-stream" when the name has no extension or the extension is unknown.
  static std::string GetFileMIMEType(std::string_view file_name);

  // Splits `value` at every occurrence of `separator`, left to right, without overlap; the text
  // after the last separator is always the last element. An empty value gives one empty element;
  // an empty separator gives `value` as the only element; "a,b," split at "," gives a, b and "".
  static std::vector<std::string> ExplodeStrings(std::string_view separator,
                                                 std::string_view value);

  // The elements joined with `separator` between neighbours; no elements give "".
  static std::string ImplodeStrings(std::string_view separator,
                                    const std::vector<std::string>& array_string);

  // The elements of a JavaScript array literal, without the brackets: `value` split at line
  // feeds; elements that are empty as split are skipped; every other one is trimmed of
  // characters up to and including the blank, escaped with QuoteJavascript and put in double
  // quotes; elements are joined with ", ". "a\r\nb" gives "a", "b". Backslashes are not escaped.
  static std::string GetJavascriptArrayFromMultilineString(std::string_view value);

  // Every ' becomes the four characters \x27, then every " becomes \x22.
  static std::string QuoteJavascript(std::string_view value);
  // Every \x27 becomes ', then every \x22 becomes " (lower-case x only). Not an exact inverse of
  // QuoteJavascript: text that already held \x27 comes back with a quote there.
  static std::string UnquoteJavascript(std::string_view value);
  // QuoteJavascript, then every : becomes \x3a, then every | becomes \x7c.
  static std::string QuoteArguments(std::string_view value);
  // UnquoteJavascript, then every \x3a becomes :, then every \x7c becomes |.
  static std::string UnquoteArguments(std::string_view value);

  // Prefix tests, ignoring ASCII case: "http://" or "https://"; "app/files/"; "app/plugins/".
  // Only forward slashes count.
  static bool FilePathIsHttpUrl(std::string_view path);
  static bool FilePathIsAppRelative(std::string_view path);
  static bool FilePathIsPluginRelative(std::string_view path);

  // `length` characters, each drawn uniformly from the characters (code points) of
  // `char_sequence` by a per-process std::mt19937 seeded from std::random_device. A length of 0
  // or less, or an empty sequence, gives "".
  static std::string GetRandomString(int length, std::string_view char_sequence);
  // `name`, "-", and ten random characters from a to z and 0 to 9.
  static std::string GetControlRandomSuffix(std::string_view name);

  // `number` written with at least `length` digits, padded with leading zeros, a minus sign in
  // front when negative: (7, 3) gives "007", (1234, 2) gives "1234", (-7, 3) gives "-007".
  // Zero is always written as at least "0".
  static std::string AddLeadingZeroes(int number, int length);

  // `value` repeated `count` times; a count of 0 or less gives "".
  static std::string RepeatString(std::string_view value, int count);

  // `value` with its first character upper-cased if it is one of a to z; the rest unchanged.
  static std::string Capitalize(std::string_view value);

  // Whether `a_sub_string` occurs in `a_string`. Without match_case, letters compare by simple
  // case folding of ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; other scripts compare
  // exactly. With whole_word, the characters next to the match must not be word characters:
  // ASCII letters and digits, and every character above 127 (so an accented letter or another
  // script's letter continues a word). An empty `a_sub_string` is never found.
  static bool SubStringExists(std::string_view a_string, std::string_view a_sub_string,
                              const StringSearchOptions& options);

  // The text of a variant: a string as it is; an integer in decimal; a floating-point number
  // with up to 15 significant digits, in fixed notation when it has at most 15 digits before
  // the point and is at least 0.00001 in magnitude, else as 1.5E-7 (the point is always ".",
  // whatever the locale; "NAN", "INF", "-INF" for the special values); a Boolean as "True" or
  // "False". Empty and null give "".
  static std::string OleVarToStr(const OleVariant& value);

  // Sets both outputs to -1, then looks for the first "<digits>x<digits>" in `value` (lower-case
  // x, not anchored) and on a match sets the width and the height from the two numbers. Fails
  // (InvalidArgument, both outputs left at -1) when a matched number does not fit an int32_t.
  static Status StrToResolution(std::string_view value, int32_t* width, int32_t* height);

  // The items of the query of `url` (the text after the first "?", up to a "#"), split at every
  // "&"; in each item "+" becomes a blank, then %XX escapes are decoded and the bytes read as
  // UTF-8 (a "%" not followed by two hex digits stays as it is). Items keep their name=value
  // form. A URL without a query, or with an empty one, gives no items; "a&&b" gives a, "" and b.
  static std::vector<std::string> GetUrlArguments(std::string_view url);

  // The cache folder of a tool, with a trailing path delimiter. The sub-folder is the file name
  // of `app_file_path` without its extension followed by `suffix`, or `temp_cache` when
  // `app_file_path` is empty. It lies in the folder of `app_file_path` when that folder exists,
  // else in `default_dir`. The delimiter is "\" on Windows and "/" elsewhere.
  static std::string GetCorvaneCacheDir(std::string_view app_file_path, std::string_view suffix,
                                        std::string_view temp_cache, std::string_view default_dir);
};

}  // namespace lumo
