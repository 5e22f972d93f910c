#include "startup/startup.h"

#include <cctype>
#include <filesystem>

#include "page/styles_utils.h"
#include "port/engine.h"
#include "startup/archive_password.h"
#include "startup/localized_messages.h"
#include "startup/runtime_installation.h"
#include "util/stream.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

#ifdef _WIN32
constexpr char kPathDelimiter = '\\';
#else
constexpr char kPathDelimiter = '/';
#endif

std::string WithTrailingDelimiter(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back(kPathDelimiter);
  return path;
}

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
    ShowLocalizedError(platform_, kMsgNotAValidApplication);
    return 0;
  }

  // The password is set before the stream.
  archive_.SetPassword(ArchivePassword());
  Status st = exe_utils_.GetZipFromExe(archive_stream_);
  if (st.ok()) st = archive_.SetStream(&archive_stream_);
  if (!st.ok()) {
    // The one failure start-up does not handle: report the reader's message as it is.
    ShowPlainError(platform_, st.message());
    return 1;
  }

  LoadAppSettings();
  globals_.app_id = settings_.Read(app_keys::kId);
  globals_.app_name = settings_.Read(app_keys::kName);
  globals_.app_dir_name = settings_.Read(app_keys::kDirName);
  globals_.app_index_html = settings_.Read(app_keys::kIndexHtml);
  if (globals_.app_id.empty() || globals_.app_name.empty() || globals_.app_dir_name.empty()) {
    return 0;
  }

  ApplyTheme();
  if (auto exit = PrepareDataFolder()) return exit;
  SetEngineEnvironment();
  if (auto exit = CheckRuntime()) return exit;
  return PasswordGate();
}

void Startup::LoadAppSettings() {
  // A missing or undecipherable entry writes nothing: the settings stay empty.
  MemoryStream bytes;
  archive_.ExtractToStream("lumo.ini", bytes);
  settings_.Load(std::string_view(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()));
}

void Startup::ApplyTheme() {
  const std::string theme = settings_.Read(app_keys::kTheme);
  if (theme != kSystemStyleName) TStylesUtils::TrySetStyle(platform_, theme, true);
}

std::optional<int> Startup::PrepareDataFolder() {
  std::string local;
  platform_.KnownFolderPath(port::KnownFolder::kLocalAppData, &local);
  globals_.app_data_folder = WithTrailingDelimiter(WithTrailingDelimiter(local) + globals_.app_id);
  ForceDirectories(globals_.app_data_folder);
  globals_.webview2_folder = globals_.app_data_folder + "Win32" + kPathDelimiter;
  globals_.webview2_loader_path = globals_.webview2_folder + kLoaderFileName;

  // Only an engine reached through a loader library needs it written out; an
  // existing file is used unchanged, never compared or refreshed.
  if (!platform_.Engine()->UsesLoaderLibrary()) return std::nullopt;
  ForceDirectories(globals_.webview2_folder);
  std::error_code ec;
  if (std::filesystem::exists(PathFromUtf8(globals_.webview2_loader_path), ec)) return std::nullopt;
  FileOutputStream loader;
  Status st = loader.Open(globals_.webview2_loader_path);
  if (st.ok()) {
    archive_.ExtractToStream(kLoaderFileName, loader);
    st = loader.Close();
  }
  if (!st.ok()) {
    ShowPlainError(platform_, st.message());
    return 1;
  }
  return std::nullopt;
}

Status Startup::SetEngineEnvironment() {
  const std::string arguments = settings_.Read(app_keys::kWebviewArguments);
  globals_.browser_arguments = IsBlank(arguments) ? kDefaultBrowserArguments : arguments;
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
  if (!arguments_.empty() && arguments_[0] == globals_.app_id) return std::nullopt;
  const std::string password = settings_.Read(app_keys::kPassword);
  if (password.empty()) return std::nullopt;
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
  if (already_held && !IsChildInstance()) return 0;
  return std::nullopt;
}

}  // namespace lumo
