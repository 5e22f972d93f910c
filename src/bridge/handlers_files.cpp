// Dialog, file and folder functions: the system's file dialogs, file and folder operations,
// extraction from the application archive and the user's well-known folders. Paths from the page
// are resolved with ResolveAppPath: absolute paths are used as they are, others are taken below
// the executable's folder. The operations themselves, with their rules for what is never lost,
// are util/file_operations.h's; here they get their arguments and their replies.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bridge/bridge_module.h"
#include "settings/text_decoding.h"
#include "util/atomic_file.h"
#include "util/base64.h"
#include "util/file_operations.h"
#include "util/path_rules.h"
#include "util/str_utils.h"
#include "util/stream.h"
#include "util/sys_utils.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

// The other system's delimiter: a page may write either, and the path is made this system's.
constexpr char kForeignDelimiter = kPathDelimiter == '\\' ? '/' : '\\';

// "Name|mask" entries separated by ";"; an entry that does not split into exactly two parts is
// skipped, so a mask cannot itself hold ";".
std::vector<port::FileFilter> ParseFileTypes(std::string_view file_types) {
  std::vector<port::FileFilter> filters;
  if (file_types.empty()) return filters;
  for (const std::string& entry : StrUtils::ExplodeStrings(";", file_types)) {
    const std::vector<std::string> parts = StrUtils::ExplodeStrings("|", entry);
    if (parts.size() == 2) filters.push_back({parts[0], parts[1]});
  }
  return filters;
}

// Marks a dialog kind as open for the lifetime of the object.
class DialogGuard {
 public:
  explicit DialogGuard(bool& open) : open_(open) { open_ = true; }
  ~DialogGuard() { open_ = false; }
  DialogGuard(const DialogGuard&) = delete;
  DialogGuard& operator=(const DialogGuard&) = delete;

 private:
  bool& open_;
};

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(PathFromUtf8(path), error);  // follows links
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);  // follows links
}

// The text split into lines at CR LF, CR or LF (a break at the very end adds no empty line),
// each line followed by CR LF, after the UTF-8 byte-order mark. A NUL is written like any other
// character: the page's text arrives whole, so nothing after one is lost.
std::string TextFileBytes(std::string_view contents) {
  std::string bytes = "\xEF\xBB\xBF";
  bytes.reserve(contents.size() + contents.size() / 16 + 8);
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = contents.size();
    bytes.append(contents.substr(start, end - start));
    bytes += "\r\n";
    if (end < contents.size() && contents[end] == '\r' && end + 1 < contents.size() &&
        contents[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return bytes;
}

// The reply of a file function that answers true when it worked.
BridgeReply TrueOrFailure(const Status& status) {
  return status.ok() ? BridgeReply::True() : BridgeReply::Failure(status.message());
}

// A text file's content for the page. A UTF-16 file, told by its byte-order mark, is converted;
// a UTF-8 mark is dropped; everything else is UTF-8, whose ill-formed bytes the page gets as
// U+FFFD.
BridgeReply TextFileReply(const std::string& bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    return BridgeReply::String(DecodeText(bytes));
  }
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return BridgeReply::String(text);
}

}  // namespace

std::string BridgeModule::ResolveAppPath(const std::string& path) const {
  if (SysUtils::IsAbsolutePath(path)) return path;
  std::string relative = path;
  for (char& c : relative) {
    if (c == kForeignDelimiter) c = kPathDelimiter;
  }
  const std::string app_dir =
      browser_form_ != nullptr ? browser_form_->AppDirPath() : std::string();
  return app_dir + relative;
}

std::string BridgeModule::DevFolderPath(const std::string& entry_name) const {
  if (dev_app_folder_.empty() || project_ini_ == nullptr) return {};
  const std::string dir_name = project_ini_->Read(app_keys::kDirName);
  if (dir_name.empty() || entry_name.size() <= dir_name.size() + 1 ||
      entry_name.compare(0, dir_name.size(), dir_name) != 0 || entry_name[dir_name.size()] != '/') {
    return {};
  }
  std::string relative = entry_name.substr(dir_name.size() + 1);
  if (!StaysInsideFolder(relative, InsideFolder::kRelativeName)) return {};
  for (char& c : relative) {
    if (c == kForeignDelimiter) c = kPathDelimiter;
  }
  return dev_app_folder_ + relative;
}

// ---- Dialogs ---------------------------------------------------------------------------------

BridgeReply BridgeModule::CallDialogsOpenFile(const BridgeRequest& request) {
  port::FileDialogSpec dialog;
  dialog.kind = port::FileDialogSpec::Kind::kOpen;
  dialog.file_name = ReadArgString(request.data, "fileName");
  dialog.title = ReadArgString(request.data, "title", "Open file");
  dialog.filters = ParseFileTypes(ReadArgString(request.data, "fileTypes"));
  dialog.multiple = ReadArgBoolean(request.data, "multiple", false);
  if (open_dialog_open_) return BridgeReply::Failure("The open dialog is already open");
  const DialogGuard guard(open_dialog_open_);
  std::vector<std::string> paths;
  const Status st = platform_.ShowFileDialog(dialog, &paths);
  if (!st.ok()) return BridgeReply::Failure(st.message());
  // Several files answer an array (empty when cancelled); one file keeps its string answer.
  if (dialog.multiple) return BridgeReply::StringArray(paths);
  return BridgeReply::String(paths.empty() ? std::string() : paths.front());
}

BridgeReply BridgeModule::CallDialogsSaveFile(const BridgeRequest& request) {
  port::FileDialogSpec dialog;
  dialog.kind = port::FileDialogSpec::Kind::kSave;
  dialog.file_name = ReadArgString(request.data, "fileName");
  dialog.title = ReadArgString(request.data, "title", "Save file");
  dialog.filters = ParseFileTypes(ReadArgString(request.data, "fileTypes"));
  dialog.overwrite_prompt = ReadArgBoolean(request.data, "overwritePrompt", false);
  if (save_dialog_open_) return BridgeReply::Failure("The save dialog is already open");
  const DialogGuard guard(save_dialog_open_);
  std::vector<std::string> paths;
  const Status st = platform_.ShowFileDialog(dialog, &paths);
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::String(paths.empty() ? std::string() : paths.front());
}

BridgeReply BridgeModule::CallDialogsSelFolder(const BridgeRequest& request) {
  port::FileDialogSpec dialog;
  dialog.kind = port::FileDialogSpec::Kind::kFolder;
  dialog.title = ReadArgString(request.data, "title", "Save file");
  // The folder dialog keeps the folder chosen by the previous call.
  dialog.initial_folder = last_chosen_folder_;
  if (folder_dialog_open_) return BridgeReply::Failure("The folder dialog is already open");
  const DialogGuard guard(folder_dialog_open_);
  std::vector<std::string> paths;
  const Status st = platform_.ShowFileDialog(dialog, &paths);
  if (!st.ok()) return BridgeReply::Failure(st.message());
  if (paths.empty() || paths.front().empty()) return BridgeReply::String("");
  last_chosen_folder_ = paths.front();
  return BridgeReply::String(WithTrailingDelimiter(paths.front()));
}

// ---- Files -----------------------------------------------------------------------------------

BridgeReply BridgeModule::CallFilesFileExists(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  return BridgeReply::Boolean(IsFile(ResolveAppPath(file_path)));
}

BridgeReply BridgeModule::CallFilesDeleteFile(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  const std::string path = ResolveAppPath(file_path);
  // Files only: a folder is deleteDir's business.
  if (!IsFile(path)) return BridgeReply::Boolean(false);
  std::error_code error;
  return BridgeReply::Boolean(std::filesystem::remove(PathFromUtf8(path), error));
}

BridgeReply BridgeModule::CallFilesWriteTextFile(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  const std::string path = ResolveAppPath(file_path);
  const std::string contents = ReadArgString(request.data, "contents");

  if (const Status folders = CreateParentFolders(path); !folders.ok()) {
    return BridgeReply::Failure(folders.message());
  }
  const Status st = WriteFileAtomically(path, TextFileBytes(contents));
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallFilesExtractFile(const BridgeRequest& request) {
  const std::string source_file = ReadArgString(request.data, "sourceFile");
  if (source_file.empty()) return BridgeReply::Failure("Missing sourceFile");
  const std::string target_file = ReadArgString(request.data, "targetFile");
  if (target_file.empty()) return BridgeReply::Failure("Missing targetFile");
  if (exe_zip_ == nullptr) return BridgeReply::Failure("File not found");

  // The settings' folder name and the page's path joined as they are, with no separator added.
  const std::string dir_name =
      project_ini_ != nullptr ? project_ini_->Read(app_keys::kDirName) : "";
  // Dev mode: the project's folder holds what the archive would.
  if (const std::string dev_path = DevFolderPath(dir_name + source_file);
      !dev_path.empty() && IsFile(dev_path)) {
    std::string bytes;
    Status st = ReadFileToString(dev_path, &bytes);
    if (st.ok()) st = WriteFileAtomically(target_file, bytes);
    if (!st.ok()) return BridgeReply::Failure(st.message());
    return BridgeReply::True();
  }
  const int index = exe_zip_->FindFile(dir_name + source_file);
  if (index < 0 || exe_zip_->Item(static_cast<size_t>(index)).IsDirectory()) {
    return BridgeReply::Failure("File not found");
  }
  // The target path is the page's, unchanged; a failed extraction leaves an existing target as
  // it was.
  AtomicFileWriter target;
  Status st = target.Open(target_file);
  if (st.ok()) st = exe_zip_->ExtractItemWithStatus(static_cast<size_t>(index), target);
  if (st.ok()) st = target.Commit();
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::True();
}

// Reading answers at most kMaxReadFileBytes: a larger file is refused before it is read.
BridgeReply BridgeModule::CallFilesReadTextFile(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  return RunFileJob(request, [path = ResolveAppPath(file_path)] {
    std::string bytes;
    const Status st = ReadFileUpTo(path, kMaxReadFileBytes, &bytes);
    if (!st.ok()) return BridgeReply::Failure(st.message());
    return TextFileReply(bytes);
  });
}

BridgeReply BridgeModule::CallFilesReadBinaryFile(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  return RunFileJob(request, [path = ResolveAppPath(file_path)] {
    std::string bytes;
    const Status st = ReadFileUpTo(path, kMaxReadFileBytes, &bytes);
    if (!st.ok()) return BridgeReply::Failure(st.message());
    return BridgeReply::Base64String(bytes);
  });
}

// `base64` must be given (an empty text writes an empty file): a misspelt argument must not
// empty the file.
BridgeReply BridgeModule::CallFilesWriteBinaryFile(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  if (!HasArg(request.data, "base64")) return BridgeReply::Failure("Missing base64");
  const std::string path = ResolveAppPath(file_path);
  const std::string what = "Cannot write \"" + path + "\"";

  // A JSON string is decoded in place; any other value as the argument reader gives its text.
  std::vector<uint8_t> bytes;
  const auto base64 = request.data.find("base64");
  const Status decoded = base64->is_string()
                             ? Base64Decode(base64->get_ref<const std::string&>(), &bytes)
                             : Base64Decode(ReadArgString(request.data, "base64"), &bytes);
  if (!decoded.ok()) return BridgeReply::Failure(what + ": " + decoded.message());
  if (IsFolder(path)) return BridgeReply::Failure(what + ": it is a folder, not a file");
  if (const Status folders = CreateParentFolders(path); !folders.ok()) {
    return BridgeReply::Failure(folders.message());
  }
  return TrueOrFailure(WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

BridgeReply BridgeModule::CallFilesCopyFile(const BridgeRequest& request) {
  const std::string source = ReadArgString(request.data, "source");
  if (source.empty()) return BridgeReply::Failure("Missing source");
  const std::string target = ReadArgString(request.data, "target");
  if (target.empty()) return BridgeReply::Failure("Missing target");
  const bool overwrite = ReadArgBoolean(request.data, "overwrite", false);
  return RunFileJob(request, [from = ResolveAppPath(source), to = ResolveAppPath(target),
                              overwrite] { return TrueOrFailure(CopyFileTo(from, to, overwrite)); });
}

BridgeReply BridgeModule::CallFilesMoveFile(const BridgeRequest& request) {
  const std::string source = ReadArgString(request.data, "source");
  if (source.empty()) return BridgeReply::Failure("Missing source");
  const std::string target = ReadArgString(request.data, "target");
  if (target.empty()) return BridgeReply::Failure("Missing target");
  const bool overwrite = ReadArgBoolean(request.data, "overwrite", false);
  return RunFileJob(request, [from = ResolveAppPath(source), to = ResolveAppPath(target),
                              overwrite] { return TrueOrFailure(MoveFileTo(from, to, overwrite)); });
}

BridgeReply BridgeModule::CallFilesGetInfo(const BridgeRequest& request) {
  const std::string path = ReadArgString(request.data, "path");
  if (path.empty()) return BridgeReply::Failure("Missing path");
  PathInfo info;
  if (const Status st = PathInfoOf(ResolveAppPath(path), &info); !st.ok()) {
    return BridgeReply::Failure(st.message());
  }
  return BridgeReply::Json({{"exists", info.exists},
                            {"isDir", info.is_dir},
                            {"size", info.size},
                            {"modified", info.modified}});
}

// ---- Folders ---------------------------------------------------------------------------------

BridgeReply BridgeModule::CallFoldersDirExists(const BridgeRequest& request) {
  const std::string dir_path = ReadArgString(request.data, "dirPath");
  if (dir_path.empty()) return BridgeReply::Failure("Missing dirPath");
  return BridgeReply::Boolean(IsFolder(ResolveAppPath(dir_path)));
}

BridgeReply BridgeModule::CallFoldersDeleteDir(const BridgeRequest& request) {
  const std::string dir_path = ReadArgString(request.data, "dirPath");
  if (dir_path.empty()) return BridgeReply::Failure("Missing dirPath");
  return BridgeReply::Boolean(SysUtils::DeleteDirectory(ResolveAppPath(dir_path)));
}

BridgeReply BridgeModule::CallFoldersList(const BridgeRequest& request) {
  const std::string dir_path = ReadArgString(request.data, "dirPath");
  if (dir_path.empty()) return BridgeReply::Failure("Missing dirPath");
  std::vector<FolderEntry> entries;
  if (const Status st = ListFolder(ResolveAppPath(dir_path), &entries); !st.ok()) {
    return BridgeReply::Failure(st.message());
  }
  nlohmann::json list = nlohmann::json::array();
  for (const FolderEntry& entry : entries) {
    list.push_back({{"name", entry.name},
                    {"isDir", entry.is_dir},
                    {"size", entry.size},
                    {"modified", entry.modified}});
  }
  return BridgeReply::Json(list);
}

BridgeReply BridgeModule::CallFoldersCreate(const BridgeRequest& request) {
  const std::string dir_path = ReadArgString(request.data, "dirPath");
  if (dir_path.empty()) return BridgeReply::Failure("Missing dirPath");
  return TrueOrFailure(CreateFolders(ResolveAppPath(dir_path)));
}

// Each answers the folder with a trailing delimiter, or "" when the system does not know it.
BridgeReply BridgeModule::CallFoldersGetTempDir(const BridgeRequest&) {
  std::string path;
  platform_.KnownFolderPath(port::KnownFolder::kTemp, &path);
  return BridgeReply::String(path);
}

BridgeReply BridgeModule::CallFoldersGetUserDocumentsDir(const BridgeRequest&) {
  std::string path;
  platform_.KnownFolderPath(port::KnownFolder::kDocuments, &path);
  return BridgeReply::String(path);
}

BridgeReply BridgeModule::CallFoldersGetUserDesktopDir(const BridgeRequest&) {
  std::string path;
  platform_.KnownFolderPath(port::KnownFolder::kDesktop, &path);
  return BridgeReply::String(path);
}

BridgeReply BridgeModule::CallFoldersGetAppExecutableDir(const BridgeRequest&) {
  std::string path;
  platform_.KnownFolderPath(port::KnownFolder::kExecutable, &path);
  return BridgeReply::String(path);
}

BridgeReply BridgeModule::CallFoldersGetAppDataDir(const BridgeRequest&) {
  std::string path;
  platform_.KnownFolderPath(port::KnownFolder::kRoamingAppData, &path);
  return BridgeReply::String(path);
}

}  // namespace lumo
