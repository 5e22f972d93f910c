#include "util/mime_table.h"

#include <utility>

namespace lumo {
namespace {

struct BuiltInRow {
  const char* ext;
  const char* type;
};

// The rows that matter for web content. Some types are old-fashioned (image/x-png, video/mpeg
// for .mp4); the browser sniffs images and media anyway, and the page form overrides .js itself.
// Fonts, .json, .wasm and .mjs have no row on purpose: they get what the system registers, or
// the default type.
constexpr BuiltInRow kBuiltInRows[] = {
    {".html", "text/html"},     {".htm", "text/html"},       {".css", "text/css"},
    {".js", "text/javascript"}, {".png", "image/x-png"},     {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},    {".gif", "image/gif"},       {".txt", "text/plain"},
    {".xml", "text/xml"},       {".svg", "image/svg+xml"},   {".webp", "image/webp"},
    {".ico", "image/x-icon"},   {".webm", "video/webm"},     {".mp4", "video/mpeg"},
    {".wav", "audio/x-wav"},    {".ogg", "application/ogg"}, {".pdf", "application/pdf"},
};

// ASCII only: extensions are compared as the system registers them, without locale rules.
std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

MimeTable::MimeTable() {
  for (const BuiltInRow& row : kBuiltInRows) types_.emplace(row.ext, row.type);
}

MimeTable& MimeTable::Instance() {
  // Never destroyed, so a request served while the process shuts down still finds the table.
  static MimeTable* const table = new MimeTable();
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

}  // namespace lumo
