#include "util/mime_table.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "util/ascii.h"

namespace lumo {
namespace {

struct BuiltInRow {
  const char* ext;
  const char* type;
};

// The rows that matter for web content. Some types are old-fashioned (image/x-png, video/mpeg
// for .mp4); the browser sniffs images and media anyway, and the page form overrides .js itself.
// The second group is what a packaged app relies on and a clean system may not register (a
// fresh Windows knows none of them): a module script served as anything but JavaScript, or
// WebAssembly as anything but application/wasm, is refused by the engine. A type the system
// registers still replaces them.
constexpr BuiltInRow kBuiltInRows[] = {
    {".html", "text/html"},     {".htm", "text/html"},       {".css", "text/css"},
    {".js", "text/javascript"}, {".png", "image/x-png"},     {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},    {".gif", "image/gif"},       {".txt", "text/plain"},
    {".xml", "text/xml"},       {".svg", "image/svg+xml"},   {".webp", "image/webp"},
    {".ico", "image/x-icon"},   {".webm", "video/webm"},     {".mp4", "video/mpeg"},
    {".wav", "audio/x-wav"},    {".ogg", "application/ogg"}, {".pdf", "application/pdf"},

    {".mjs", "text/javascript"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".avif", "image/avif"},
};

// Calls `line` for every line of `text`, without its line break (LF or CR LF).
template <typename LineFn>
void ForEachLine(std::string_view text, LineFn line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view current = text.substr(0, end);
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    line(current);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The extension of a glob pattern that is exactly "*.ext" with a plain extension, else "".
std::string_view GlobExtension(std::string_view pattern) {
  if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return {};
  const std::string_view ext = pattern.substr(2);
  if (ext.find_first_of("*?[]\\./") != std::string_view::npos) return {};
  return ext;
}

bool HasCapital(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

MimeTable::MimeTable() {
  for (const BuiltInRow& row : kBuiltInRows) types_.emplace(row.ext, row.type);
}

MimeTable& MimeTable::Instance() {
  // Never destroyed, so a request served while the process shuts down still finds the table.
  // Built once: scanning the system's registrations on every lookup gives the same answers.
  static MimeTable* const table = [] {
    auto* built = new MimeTable();
    LoadPlatformMimeRows(*built);
    return built;
  }();
  return *table;
}

std::string MimeTable::ExtensionOf(std::string_view file_name) {
  const size_t dot = file_name.find_last_of(".\\/");
  if (dot == std::string_view::npos || file_name[dot] != '.') return std::string();
  return LowerAscii(file_name.substr(dot));
}

std::string MimeTable::GetFileType(std::string_view file_name) const {
  const std::string ext = ExtensionOf(file_name);
  if (!ext.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = types_.find(ext);
    if (it != types_.end()) return it->second;
  }
  return std::string(kDefaultType);
}

Status MimeTable::AddType(std::string_view ext, std::string_view type) {
  std::string key = LowerAscii(ext);
  if (key.empty() || key[0] != '.') key.insert(key.begin(), '.');
  if (key == ".") return Status::InvalidArgument("MIME table: empty file extension");
  std::lock_guard<std::mutex> lock(mutex_);
  types_[std::move(key)] = std::string(type);
  return Status::Ok();
}

void MimeTable::AddMimeTypesRows(std::string_view text) {
  ForEachLine(text, [this](std::string_view line) {
    line = line.substr(0, line.find('#'));
    std::string_view type;
    size_t pos = 0;
    while (pos < line.size()) {
      const size_t start = line.find_first_not_of(" \t", pos);
      if (start == std::string_view::npos) break;
      const size_t end = std::min(line.find_first_of(" \t", start), line.size());
      const std::string_view word = line.substr(start, end - start);
      if (type.empty()) {
        if (word.find('/') == std::string_view::npos) return;
        type = word;
      } else {
        AddType(word, type);  // a lone "." is refused by AddType and skipped
      }
      pos = end;
    }
  });
}

void MimeTable::AddMimeGlobRows(std::string_view text) {
  struct Candidate {
    int64_t weight;
    std::string type;
  };
  // Collected first: within one file the best line for an extension wins, not the last one.
  std::unordered_map<std::string, Candidate> best;
  std::vector<std::string> order;
  ForEachLine(text, [&](std::string_view line) {
    if (line.empty() || line[0] == '#') return;
    const std::vector<std::string_view> fields = SplitAt(line, ':');
    int64_t weight = 50;  // the database's default weight, for the globs form
    std::string_view type, pattern, flags;
    if (fields.size() >= 3 && IsDigits(fields[0])) {
      weight = fields[0].size() > 9 ? INT64_MAX : std::stoll(std::string(fields[0]));
      type = fields[1];
      pattern = fields[2];
      if (fields.size() >= 4) flags = fields[3];
    } else if (fields.size() == 2) {
      type = fields[0];
      pattern = fields[1];
    } else {
      return;
    }
    const std::string_view ext = GlobExtension(pattern);
    if (ext.empty() || type.find('/') == std::string_view::npos) return;
    if (HasCapital(ext) && flags.find("cs") != std::string_view::npos) return;
    const std::string key = "." + LowerAscii(ext);
    auto it = best.find(key);
    if (it == best.end()) {
      best.emplace(key, Candidate{weight, std::string(type)});
      order.push_back(key);
    } else if (weight > it->second.weight) {
      it->second = Candidate{weight, std::string(type)};
    }
  });
  for (const std::string& key : order) AddType(key, best[key].type);
}

}  // namespace lumo
