/*
 * Writes a desktop entry as text, reads single values back out of such text, and maps icon
 * pictures to paths in the hicolor theme. Writing layers its escapes: an Exec argument is quoted
 * first and the result string-escaped, while a list has each item escaped and closed with ';'.
 * Reading goes the other way: DesktopEntryValue undoes the string escapes but leaves "\;" alone,
 * so a list value goes through it first and SplitDesktopList second.
 */
#include "desktop/desktop_entry.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "util/utf8.h"

namespace lumo {
namespace {

// The size directories of the hicolor theme for applications' icons.
constexpr int kThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

bool HasControlCharacter(std::string_view text) {
  // Bytes of multi-byte UTF-8 characters are negative where char is signed; the cast keeps them
  // from counting as control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Sizes beyond the table go to its ends: 1024 gives 512 and 8 gives 16. The table ascends, so <=
// lets the later entry take a tie: 28 is 4 away from both 24 and 32 and gives 32.
int NearestThemeSize(int size) {
  int best = kThemeSizes[0];
  for (int candidate : kThemeSizes) {
    // On a tie the larger size: the theme scales down better than up.
    if (std::abs(candidate - size) <= std::abs(best - size)) best = candidate;
  }
  return best;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    // Stepping past the escaped character keeps it from starting an escape of its own: an escaped
    // backslash followed by n gives a backslash and an n, not a line break.
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:  // "\;" belongs to lists, which split on it later
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

std::string_view TrimmedStart(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string_view Trimmed(std::string_view text) {
  text = TrimmedStart(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string EscapeDesktopString(std::string_view text) {
  const std::string valid = ToValidUtf8(text);
  std::string out;
  for (size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == ' ' && i == 0) {
      out += "\\s";  // a leading blank would be taken for the space after '='
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      out.push_back(c);
    }  // other control characters are dropped: no escape can carry them
  }
  return out;
}

// The path /opt/a$b becomes "/opt/a\$b", quotes included, and the string escaping in
// DesktopEntryText then doubles that backslash. An empty argument is quoted too, as it would
// otherwise vanish from the line.
std::string QuoteExecArgument(std::string_view argument) {
  const bool quoted = argument.empty() ||
                      argument.find_first_of(kReservedInExec) != std::string_view::npos;
  std::string out;
  if (quoted) out.push_back('"');
  for (char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
    if (c == '%') out.push_back('%');  // a lone '%' would start a field code
  }
  if (quoted) out.push_back('"');
  return out;
}

Status DesktopEntryText(const DesktopEntry& entry, std::string* text) {
  // Checked first because EscapeDesktopString would silently drop or rewrite such a character; on
  // failure *text stays as it was.
  if (HasControlCharacter(entry.package_path)) {
    return Status::InvalidArgument("The package's path holds a control character (a line break?), "
                                   "which a desktop entry cannot launch: " + entry.package_path);
  }
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  const auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\n");
  };
  line("Name", EscapeDesktopString(entry.name));
  line("Exec", EscapeDesktopString(QuoteExecArgument(entry.package_path)));
  // The launcher hides the entry once the package is gone.
  line("TryExec", EscapeDesktopString(entry.package_path));
  line("Icon", EscapeDesktopString(entry.icon));
  line("StartupWMClass", EscapeDesktopString(entry.window_class));
  line("Terminal", "false");
  line(kPackageKey, EscapeDesktopString(entry.package_path));
  // JoinDesktopList has already escaped its items, so another pass would double their backslashes.
  // An empty list writes no key, and DesktopEntryValue then answers nullopt.
  if (!entry.installed_files.empty()) line(kInstalledFilesKey, JoinDesktopList(entry.installed_files));
  if (!entry.created_folders.empty()) line(kCreatedFoldersKey, JoinDesktopList(entry.created_folders));
  *text = std::move(out);
  return Status::Ok();
}

std::optional<std::string> DesktopEntryValue(std::string_view text, std::string_view key) {
  bool in_group = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = TrimmedStart(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = Trimmed(line) == "[Desktop Entry]";
      continue;
    }
    // The first '=' divides key from value, so later ones stay in the value. The whole left side
    // is compared, so Name[de] does not answer for Name.
    const size_t equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    // Blanks around '=' do not count; a value keeps those at its end, as readers of the format do.
    if (Trimmed(line.substr(0, equals)) == key) return Unescape(TrimmedStart(line.substr(equals + 1)));
  }
  return std::nullopt;
}

std::vector<std::string> SplitDesktopList(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
      item.push_back(';');
      ++i;
    } else if (value[i] == ';') {
      items.push_back(std::move(item));
      item.clear();
    } else {
      item.push_back(value[i]);
    }
  }
  // The ';' that ends a written list leaves no empty item behind: "a;b;" and "a;b" both give a and
  // b, while "a;;b" keeps its empty middle item.
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::string JoinDesktopList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    const std::string escaped = EscapeDesktopString(item);
    for (char c : escaped) {
      if (c == ';') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back(';');
  }
  return out;
}

// The result points into `pictures`, which must outlive it unchanged. SVGs are listed first, then
// one PNG for each theme size in use, ascending.
std::vector<IconThemeFile> IconThemeFiles(const std::vector<IconPicture>& pictures,
                                          std::string_view name) {
  std::vector<IconThemeFile> files;
  std::map<int, const IconPicture*> by_size;
  for (const IconPicture& picture : pictures) {
    if (picture.format == IconPicture::Format::kSvg) {
      files.push_back({"icons/hicolor/scalable/apps/" + std::string(name) + ".svg", &picture});
      continue;
    }
    const int size = NearestThemeSize(picture.size);
    // A new size starts as null and is filled at once, so no null stays in the map. Pictures of 31
    // and 33 pixels both go to 32 at distance 1, and the larger, 33, is kept.
    const IconPicture*& chosen = by_size[size];
    if (chosen == nullptr || std::abs(picture.size - size) < std::abs(chosen->size - size) ||
        (std::abs(picture.size - size) == std::abs(chosen->size - size) &&
         picture.size > chosen->size)) {
      chosen = &picture;
    }
  }
  for (const auto& [size, picture] : by_size) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    files.push_back({"icons/hicolor/" + folder + "/apps/" + std::string(name) + ".png", picture});
  }
  return files;
}

}  // namespace lumo
