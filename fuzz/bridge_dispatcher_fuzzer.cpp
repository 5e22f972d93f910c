// Fuzz target of the bridge dispatcher, driven through the headless fakes as the bridge's tests
// drive it: the web-message envelope, the argument readers of every handler, and the menu JSON of
// the menu functions.
//
// The input is up to eight messages separated by NUL bytes (which a JSON text never holds raw).
// The first byte of each says how to read the rest:
//   bits 0-1  0: the rest is the whole message, as the page posted it;
//             1: the second byte picks a function, the rest is the text of its `data` member;
//             2, 3: the second byte picks a function, the rest lists its arguments, one per
//             line: a byte that picks the argument's name and kind, then the value's text;
//   bit 2     the module is outside runtime mode (no archive) for this message;
//   bits 3-5  all set: the message comes from a document of another origin.
// All messages go to one module, so that later ones see what earlier ones left (a menu to
// update, a registry key to read). lumo.app.close frees the module, as the main window does; the
// messages after it are dropped.
//
// What the fuzzed messages may reach. The headless fakes only record what they are asked (dialogs,
// processes, shell, session end, tray, notifications; their registry lives in memory), so every
// function may be called, with two limits, because some handlers work on the disk themselves:
// - shell.command (70003) is never dispatched: its handler waits for the command on a thread of
//   its own, which would outlive the platform each input makes;
// - the functions that write or delete files (files.deleteFile, files.writeTextFile,
//   files.extractFile, folders.deleteDir, base64.decodeToFile) are dispatched with their path
//   arguments replaced by fixed paths inside this process's temporary folder, so they never
//   touch a file outside it.
// Reading functions (files.fileExists, folders.dirExists, the menus' image files) keep the
// page's paths: they only look.
//
// Checked besides the absence of crashes: a message from another origin, or without a readable
// uuid, gets no reply; every other request gets exactly one (lumo.app.close none), a JSON object
// that carries the request's uuid, a boolean `success` and a `result`.
#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "bridge/bridge_fakes.h"
#include "bridge/bridge_module.h"
#include "fakes/headless_platform.h"
#include "fuzz_support.h"
#include "styles/styles_utils.h"

namespace lumo::fuzz {
namespace {

using nlohmann::json;

constexpr char kUuid[] = "0f8e4b1c-2d3a-4b5c-9d6e-7f8091a2b3c4";
constexpr char kAppOrigin[] = "file:///C:/app/index.html";
constexpr char kForeignOrigin[] = "https://example.org/index.html";
constexpr char kArchivePassword[] = "lumo-fuzz";
constexpr size_t kMaxMessages = 8;
constexpr int32_t kShellCommand = 70003;

// The functions that write or delete files, and the arguments that name what they touch.
struct PinnedPaths {
  int32_t id;
  std::array<const char*, 2> arguments;
};
constexpr PinnedPaths kPinned[] = {
    {30002, {"filePath", nullptr}},    // files.deleteFile
    {30003, {"filePath", nullptr}},    // files.writeTextFile
    {30004, {"targetFile", nullptr}},  // files.extractFile (its sourceFile names an archive entry)
    {40002, {"dirPath", nullptr}},     // folders.deleteDir
    {90001, {"filePath", nullptr}},    // base64.decodeToFile
};

// The names the handlers read their arguments by.
constexpr const char* kArgumentNames[] = {
    "filePath",   "contents",        "dirPath",    "fileName",   "title",
    "fileTypes",  "overwritePrompt", "sourceFile", "targetFile", "arguments",
    "workingDir", "showWindow",      "items",      "id",         "caption",
    "enabled",    "image",           "name",       "body",       "key",
    "value",      "style",           "state",      "factor",     "top",
    "left",       "width",           "height",     "border",     "command"};
constexpr size_t kArgumentKinds = 8;

// This process's scratch folder: the executable's folder (the page's relative paths), the known
// folders, and the targets of the pinned functions. Removed when the process ends normally.
class Sandbox {
 public:
  Sandbox() {
    std::error_code error;
    root_ = std::filesystem::temp_directory_path(error) /
            ("lumo-fuzz-bridge-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(root_ / "app", error);
    std::filesystem::create_directories(root_ / "known", error);
  }
  ~Sandbox() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  std::string AppFolder() const { return (root_ / "app").string() + "/"; }
  std::string KnownFolders() const { return (root_ / "known").string(); }
  std::string Executable() const { return (root_ / "app" / "app").string(); }
  std::string PinnedPath(const char* argument) const {
    return (root_ / "app" / "pinned" / argument).string();
  }

 private:
  std::filesystem::path root_;
};

const Sandbox& TheSandbox() {
  static const Sandbox sandbox;
  return sandbox;
}

// The application archive: a page, a menu image and the settings, enciphered as packaged.
const MemoryStream& ArchiveBytes() {
  static const MemoryStream* bytes = [] {
    auto* out = new MemoryStream();
    ZipWriter writer(*out, kArchivePassword);
    writer.AddDirectory("www/", {});
    writer.AddBytes("www/index.html", "<!doctype html><title>fuzz</title>", {});
    writer.AddBytes("www/img/open.png", std::string("\x89PNG\r\n\x1A\n", 8), {});
    writer.AddBytes("lumo.ini", "[App]\r\nDirName=www/\r\n", {});
    writer.Finish();
    return out;
  }();
  return *bytes;
}

// The fake main window with a headless window under it, so that the main menu reaches the port.
class WindowedMainForm : public testing::FakeMainForm {
 public:
  explicit WindowedMainForm(port::Platform& platform)
      : window_(platform.CreateMainWindow(nullptr)) {}
  port::NativeWindow* NativeWindow() override { return window_.get(); }

 private:
  std::unique_ptr<port::NativeWindow> window_;
};

std::string FunctionId(uint8_t selector) {
  const auto functions = BridgeFunctions();
  return std::to_string(functions[selector % functions.size()].id);
}

// A JSON string of `text`. Strings must be UTF-8 to be in a JSON text at all; other bytes
// become U+FFFD.
json Utf8String(std::string_view text) {
  return json::parse(json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
}

// One argument's value from its text, of the kind `kind` picks.
json ArgumentValue(size_t kind, std::string_view text) {
  switch (kind) {
    case 4: {
      json number = json::parse(text, nullptr, false);
      return number.is_number() ? number : json(static_cast<int64_t>(text.size()) - 2);
    }
    case 5:
      return !text.empty() && text[0] != '0';
    case 6:
      return nullptr;
    case 7: {
      json value = json::parse(text, nullptr, false);
      return value.is_discarded() ? Utf8String(text) : value;
    }
    default:
      return Utf8String(text);
  }
}

// The message text one input record stands for.
std::string MessageText(std::string_view record) {
  const uint8_t selector = static_cast<uint8_t>(record[0]);
  std::string_view rest = record.substr(1);
  const int mode = selector & 0x03;
  if (mode == 0) return std::string(rest);
  if (rest.empty()) return "{}";
  const std::string id = FunctionId(static_cast<uint8_t>(rest[0]));
  rest.remove_prefix(1);
  if (mode == 1) {
    return "{\"id\": " + id + ", \"uuid\": \"" + kUuid + "\", \"data\": " + std::string(rest) + "}";
  }
  json data = json::object();
  for (std::string_view line : SplitInput(rest, '\n')) {
    if (line.empty()) continue;
    const auto pick = static_cast<uint8_t>(line[0]);
    const size_t names = std::size(kArgumentNames);
    data[kArgumentNames[pick % names]] =
        ArgumentValue(pick / names % kArgumentKinds, line.substr(1));
  }
  return json{{"id", std::stoi(id)}, {"uuid", kUuid}, {"data", data}}.dump();
}

// Replaces the path arguments of a pinned function by paths in the sandbox. Arguments that are
// objects or arrays stay: the handler refuses them before it touches anything.
std::string PinPaths(const std::string& text, const PinnedPaths& pinned) {
  json message = json::parse(text, nullptr, false);
  json& data = message["data"];
  for (const char* argument : pinned.arguments) {
    if (argument == nullptr) continue;
    const auto it = data.find(argument);
    if (it != data.end() && !it->is_object() && !it->is_array()) {
      *it = TheSandbox().PinnedPath(argument);
    }
  }
  return message.dump();
}

struct ParsedReply {
  bool ok = false;
  std::string why;
};

ParsedReply CheckReply(const std::string& reply, const std::string& uuid) {
  const json parsed = json::parse(reply, nullptr, false);
  if (!parsed.is_object()) return {false, "not a JSON object: " + reply};
  const auto u = parsed.find("uuid");
  if (u == parsed.end() || !u->is_string() || u->get<std::string>() != uuid) {
    return {false, "wrong uuid: " + reply};
  }
  const auto success = parsed.find("success");
  if (success == parsed.end() || !success->is_boolean()) return {false, "no success: " + reply};
  if (!parsed.contains("result")) return {false, "no result: " + reply};
  return {true, {}};
}

}  // namespace

int FuzzBridgeDispatcher(const uint8_t* data, size_t size) {
  const Sandbox& sandbox = TheSandbox();
  port::HeadlessPlatform platform;
  platform.SetFolderRoot(sandbox.KnownFolders());
  platform.SetExecutablePath(sandbox.Executable());
  // The active style is process-wide; every input starts from the system look.
  (void)StyleUtils::TrySetStyle(platform, "Windows");

  ZipArchive archive;
  archive.SetPassword(kArchivePassword);
  archive.SetStream(&ArchiveBytes());
  AppSettings settings;
  settings.Load("[App]\r\nDirName=www/\r\n");
  testing::FakeBrowserForm browser;
  browser.app_dir = sandbox.AppFolder();
  WindowedMainForm main_form(platform);

  auto module = std::make_unique<BridgeModule>(platform);
  module->SetBrowserForm(&browser);
  module->SetMainForm(&main_form);
  module->SetProjectINI(&settings);
  // As the main window does: the close request frees the module.
  module->SetOnAppCloseRequest([&module] { module.reset(); });

  const std::vector<std::string_view> records =
      SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  for (size_t r = 0; r < records.size() && r < kMaxMessages && module != nullptr; ++r) {
    if (records[r].empty()) continue;
    const auto selector = static_cast<uint8_t>(records[r][0]);
    std::string text = MessageText(records[r]);

    const BridgeEnvelope envelope = ReadEnvelope(text);
    const bool dispatchable = envelope.uuid && envelope.error.empty();
    if (dispatchable && envelope.id == kShellCommand) continue;
    for (const PinnedPaths& pinned : kPinned) {
      if (dispatchable && envelope.id == pinned.id) text = PinPaths(text, pinned);
    }

    const bool foreign = (selector & 0x38) == 0x38;
    module->SetExeZip((selector & 0x04) ? nullptr : &archive);
    const size_t before = browser.web_view->posted.size();
    module->EdgeBrowserWebMessageReceived(
        testing::FakeWebMessage::Json(text, foreign ? kForeignOrigin : kAppOrigin));
    platform.ProcessPendingEvents();

    const size_t replies = browser.web_view->posted.size() - before;
    const bool closed = dispatchable && envelope.id == 50001 && module == nullptr;
    const size_t expected = (foreign || !envelope.uuid || closed) ? 0 : 1;
    LUMO_FUZZ_CHECK(replies == expected, std::to_string(replies) + " replies to " + text);
    if (replies == 1) {
      const ParsedReply reply = CheckReply(browser.web_view->posted.back(), *envelope.uuid);
      LUMO_FUZZ_CHECK(reply.ok, reply.why);
    }
  }
  module.reset();
  return 0;
}

}  // namespace lumo::fuzz

LUMO_FUZZ_ENTRY(FuzzBridgeDispatcher)
