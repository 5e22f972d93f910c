#include "startup/startup.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "desktop/app_icon.h"
#include "desktop/builtin_icon.h"
#include "desktop/desktop_identity.h"
#include "port/engine.h"
#include "settings/app_id.h"
#include "startup/archive_password.h"
#include "startup/automation.h"
#include "page/request_server.h"
#include "startup/child_proof.h"
#include "startup/localized_messages.h"
#include "startup/runtime_installation.h"
#include "styles/styles_utils.h"
#include "util/atomic_file.h"
#include "util/path_rules.h"
#include "util/stream.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

bool IsBlank(const std::string& text) {
  for (unsigned char c : text) {
    if (c > ' ') return false;
  }
  return true;
}

// Creates the folder and its missing parents; failure shows up later, when a
// file inside cannot be created.
void ForceDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(path), ec);
}

}  // namespace

std::string AppDataFolderPath(const port::Platform& platform, const std::string& app_id) {
  std::string local;
  platform.KnownFolderPath(port::KnownFolder::kLocalAppData, &local);
  return WithTrailingDelimiter(WithTrailingDelimiter(local) + app_id);
}

Startup::Startup(port::Platform& platform)
    : platform_(platform),
      arguments_(platform.CommandLineArguments()),
      exe_utils_(platform.ExecutablePath()) {}

bool Startup::IsChildInstance() const {
  return arguments_.size() == 2 && arguments_[0] == globals_.app_id;
}

std::optional<int> Startup::Run() {
  if (auto exit = LoadExeZip()) return exit;
  return SingleInstanceRule();
}

std::optional<int> Startup::LoadExeZip() {
  if (!exe_utils_.ExeHasAttachedStub()) {
    // Only the bare runtime may run a project from its folder: a packaged application always
    // runs what it carries.
    if (auto exit = LoadDevProject()) return exit;
  } else {
    // The password is set before the stream.
    archive_.SetPassword(ArchivePassword());
    Status st = exe_utils_.GetZipFromExe(archive_stream_);
    if (st.ok()) st = archive_.SetStream(&archive_stream_);
    if (!st.ok()) {
      // The one failure start-up does not handle: report the reader's message as it is.
      ShowLumoIcon();
      ShowPlainError(platform_, st.message());
      return 1;
    }
    LoadAppSettings();
  }

  globals_.app_id = settings_.Read(app_keys::kId);
  globals_.app_name = settings_.Read(app_keys::kName);
  globals_.app_dir_name = settings_.Read(app_keys::kDirName);
  globals_.app_index_html = settings_.Read(app_keys::kIndexHtml);
  if (globals_.app_id.empty() || globals_.app_name.empty() || globals_.app_dir_name.empty()) {
    // A missing, renamed or undecipherable lumo.ini reads as empty settings: the package is
    // damaged, and the user must learn why nothing opens.
    ShowLumoIcon();
    ShowLocalizedError(platform_, kMsgPackageDamaged);
    return 1;
  }
  // The ID names a folder that start-up makes and, when the runtime's installation is declined,
  // deletes: it must name nothing but that folder.
  if (!CheckAppId(globals_.app_id).ok()) {
    ShowLumoIcon();
    ShowLocalizedError(platform_, kMsgInvalidAppId);
    return 1;
  }

  SetDesktopIdentity();
  ApplyTheme();
  if (auto exit = PrepareDataFolder()) return exit;
  if (auto exit = ReadAutomationRequest()) return exit;
  SetEngineEnvironment();
  if (auto exit = CheckRuntime()) return exit;
  return PasswordGate();
}

std::optional<int> Startup::LoadDevProject() {
  auto variable = [this](const char* name) { return platform_.GetEnv(name).value_or(""); };
  const Status st =
      ReadDevProject(variable(kDevIniVariable), variable(kDevAppVariable),
                     variable(kDevUrlVariable), variable(kDevLoaderVariable), &globals_.dev);
  if (!st.ok()) {
    std::fprintf(stderr, "lumo: %s\n", st.message().c_str());
    return 1;
  }
  if (!globals_.dev) {
    ShowLumoIcon();
    ShowLocalizedError(platform_, kMsgNotAValidApplication);
    return 0;
  }
  // The variables stay set: the windows the page opens in new processes run dev mode too.
  std::string text;
  if (const Status read = ReadFileToString(globals_.dev->ini_path, &text); !read.ok()) {
    std::fprintf(stderr, "lumo: dev mode: %s\n", read.message().c_str());
    return 1;
  }
  settings_.Load(text);
  return std::nullopt;
}

void Startup::LoadAppSettings() {
  // A missing or undecipherable entry writes nothing: the settings stay empty.
  MemoryStream bytes;
  archive_.ExtractToStream("lumo.ini", bytes);
  settings_.Load(std::string_view(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()));
}

namespace {

std::vector<IconPicture> LumoIcon() {
  std::vector<IconPicture> pictures;
  IconPicturesOf(BuiltInIconFile(), &pictures);  // the build's own file: it always reads
  return pictures;
}

}  // namespace

void Startup::ShowLumoIcon() { platform_.SetAppIdentity(port::AppIdentity{"", "", LumoIcon()}); }

void Startup::SetDesktopIdentity() {
  port::AppIdentity identity{WindowClassOf(globals_.app_id), globals_.app_name, {}};
  for (std::string_view entry : kIconEntryNames) {
    if (archive_.FindFile(entry) < 0) continue;
    MemoryStream bytes;
    archive_.ExtractToStream(entry, bytes);
    const Status st = IconPicturesOf(bytes.ToString(), &identity.icon);
    if (!st.ok()) {
      std::fprintf(stderr, "lumo: the package's icon (%s) cannot be shown, Lumo's is: %s\n",
                   std::string(entry).c_str(), st.message().c_str());
    }
    break;
  }
  const bool own_icon = !identity.icon.empty();
  if (!own_icon) identity.icon = LumoIcon();
  Status st = platform_.SetAppIdentity(identity);
  if (!st.ok() && own_icon) {
    // The platform cannot draw it (an SVG without an SVG loader): Lumo's icon instead.
    std::fprintf(stderr, "lumo: the package's icon cannot be shown, Lumo's is: %s\n",
                 st.message().c_str());
    identity.icon = LumoIcon();
    st = platform_.SetAppIdentity(identity);
  }
  if (!st.ok() && st.code() != Status::Code::kNotSupported) {
    std::fprintf(stderr, "lumo: %s\n", st.message().c_str());
  }
}

void Startup::ApplyTheme() {
  const std::string theme = settings_.Read(app_keys::kTheme);
  if (theme == kSystemStyleName) return;
  const Status st = StyleUtils::TrySetStyle(platform_, theme);
  if (!st.ok()) ShowPlainError(platform_, st.message());
}

std::optional<int> Startup::PrepareDataFolder() {
  globals_.app_data_folder = AppDataFolderPath(platform_, globals_.app_id);
  ForceDirectories(globals_.app_data_folder);
  globals_.webview2_folder = globals_.app_data_folder + "Win32" + kPathDelimiter;
  globals_.webview2_loader_path = globals_.webview2_folder + kLoaderFileName;

  // Only an engine reached through a loader library needs it written out.
  if (!platform_.Engine()->UsesLoaderLibrary()) return std::nullopt;
  ForceDirectories(globals_.webview2_folder);
  std::string packaged;
  if (globals_.dev) {
    // Dev mode has no archive: the loader comes from lumo-pack, else from beside the runtime.
    std::string path = globals_.dev->loader_path;
    if (path.empty()) path = ExecutableFolderOf(platform_.ExecutablePath()) + kLoaderFileName;
    if (const Status read = ReadFileToString(path, &packaged); !read.ok()) {
      std::fprintf(stderr, "lumo: dev mode needs the engine's loader library: %s\n",
                   read.message().c_str());
      return 1;
    }
  } else {
    // The archive's copy wins over a file left by an earlier run that differs from it (torn by
    // a crash, emptied, or from another version). It is written whole or not at all.
    MemoryStream extracted;
    archive_.ExtractToStream(kLoaderFileName, extracted);
    packaged = extracted.ToString();
  }
  std::string existing;
  const bool present = ReadFileToString(globals_.webview2_loader_path, &existing).ok();
  if (present && existing == packaged) return std::nullopt;
  const Status st = WriteFileAtomically(globals_.webview2_loader_path, packaged);
  // A loader that another running instance holds loaded cannot be replaced on Windows; that one
  // is in use and works. Only a missing file that cannot be written is fatal.
  if (!st.ok() && !present) {
    ShowPlainError(platform_, st.message());
    return 1;
  }
  return std::nullopt;
}

std::optional<int> Startup::ReadAutomationRequest() {
  const Status st = ReadAutomation(platform_.GetEnv(kAutomationVariable),
                                   platform_.GetEnv(kAutomationPortVariable), &globals_.automation);
  if (!st.ok()) {
    std::fprintf(stderr, "lumo: %s\n", st.message().c_str());
    return 1;
  }
  if (!globals_.automation.on && platform_.Engine()->IsAwaitedByDriver()) {
    // Ended before any window, so that the driver's session fails at once.
    std::fprintf(stderr,
                 "lumo: a WebDriver driver started this app, and %s=1 is not set: automation is "
                 "off. Set it on test machines only.\n",
                 kAutomationVariable);
    return 1;
  }
  if (globals_.automation.on) {
    // Said every time, so that a machine where the variable was left set is noticed.
    std::fprintf(stderr,
                 "lumo: %s=1: a WebDriver client may drive this window (on Windows through "
                 "port %d). Never set it on an end user's machine.\n",
                 kAutomationVariable, globals_.automation.port);
  }
  return std::nullopt;
}

Status Startup::SetEngineEnvironment() {
  const std::string arguments = settings_.Read(app_keys::kWebviewArguments);
  globals_.browser_arguments = BrowserArgumentsFor(
      globals_.automation, IsBlank(arguments) ? kDefaultBrowserArguments : arguments);
  LUMO_RETURN_IF_ERROR(platform_.SetEnv("WEBVIEW2_USER_DATA_FOLDER", globals_.webview2_folder));
  LUMO_RETURN_IF_ERROR(
      platform_.SetEnv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", globals_.browser_arguments));
  // Values inherited from the parent process must not reach the engine.
  LUMO_RETURN_IF_ERROR(platform_.UnsetEnv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"));
  return platform_.UnsetEnv("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
}

std::optional<int> Startup::CheckRuntime() {
  if (platform_.Engine()->IsRuntimeInstalled(globals_.webview2_loader_path)) return std::nullopt;
  return RuntimeInstallation(platform_, archive_, settings_, globals_).Run();
}

std::optional<int> Startup::PasswordGate() {
  // The proof is for this process alone: nothing it starts may inherit it.
  const std::optional<std::string> proof = platform_.GetEnv(kChildProofVariable);
  if (proof) platform_.UnsetEnv(kChildProofVariable);
  const std::string password = settings_.Read(app_keys::kPassword);
  if (password.empty()) return std::nullopt;
  // A child window that this application started skips the prompt its parent passed; the ID on
  // the command line alone does not, since anybody can type it.
  if (IsChildInstance() && proof &&
      CheckChildProof(*proof, password, arguments_[0], arguments_[1], UnixSecondsNow())) {
    return std::nullopt;
  }
  port::PasswordPromptSpec request;
  request.caption = globals_.app_name;
  request.accepts = [password](const std::string& text) { return text == password; };
  if (platform_.ShowPasswordPrompt(request) != port::kMrOk) return 0;
  return std::nullopt;
}

std::optional<int> Startup::SingleInstanceRule() {
  if (settings_.Read(app_keys::kAllowInstances)) return std::nullopt;
  bool already_held = false;
  instance_lock_ = platform_.AcquireInstanceLock(globals_.app_id, &already_held);
  if (already_held) {
    if (IsChildInstance()) return std::nullopt;
    // A second start hands its arguments (as getArgs would answer them) to the running
    // instance, which comes to the front, and ends.
    std::vector<std::string> arguments{platform_.ExecutablePath()};
    arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
    const Status sent =
        platform_.SendToFirstInstance(globals_.app_id, nlohmann::json(arguments).dump());
    if (!sent.ok()) std::fprintf(stderr, "lumo: %s\n", sent.message().c_str());
    return 0;
  }
  if (instance_lock_ != nullptr) {
    listener_ = platform_.ListenForLaterStarts(globals_.app_id, [this](std::string message) {
      const nlohmann::json arguments = nlohmann::json::parse(message, nullptr, false);
      if (!arguments.is_array() || !on_later_start_) return;
      std::vector<std::string> list;
      for (const nlohmann::json& argument : arguments) {
        if (!argument.is_string()) return;  // not a later start's message
        list.push_back(argument.get<std::string>());
      }
      on_later_start_(list);
    });
  }
  return std::nullopt;
}

}  // namespace lumo
