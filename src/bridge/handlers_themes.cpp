// Theme and Base64 functions: the visual style of the application's windows, and files
// written from Base64 text.
//
// decodeToFile may receive tens of megabytes. The text is decoded straight from the parsed
// request (no copy of it), into one buffer sized up front, before anything touches the disk:
// text that is not Base64 leaves no file and no folder behind. The bytes then replace the file
// atomically, so a failed write leaves the old file as it was.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bridge/bridge_module.h"
#include "styles/styles_utils.h"
#include "util/atomic_file.h"
#include "util/base64.h"
#include "util/utf8_path.h"

namespace lumo {

BridgeReply BridgeModule::CallThemesGetTheme(const BridgeRequest&) {
  return BridgeReply::String(StyleUtils::GetActiveTheme());
}

BridgeReply BridgeModule::CallThemesGetThemes(const BridgeRequest&) {
  return BridgeReply::StringArray(StyleUtils::GetAvailables(true));
}

BridgeReply BridgeModule::CallThemesSetTheme(const BridgeRequest& request) {
  const std::string name = ReadArgString(request.data, "name");
  // A name that is no style changes nothing; the answer below tells the page.
  (void)StyleUtils::TrySetStyle(platform_, name);
  // Exact, with case: "windows10 dark" applies "Windows10 Dark" but does not answer true.
  return BridgeReply::Boolean(StyleUtils::GetActiveTheme() == name);
}

BridgeReply BridgeModule::CallBase64DecodeToFile(const BridgeRequest& request) {
  const std::string file_path = ReadArgString(request.data, "filePath");
  if (file_path.empty()) return BridgeReply::Failure("Missing filePath");
  const std::string path = ResolveAppPath(file_path);

  // A JSON string is read in place; any other value as the argument reader gives its text.
  std::vector<uint8_t> bytes;
  Status st;
  const auto contents = request.data.find("contents");
  if (contents != request.data.end() && contents->is_string()) {
    st = Base64Decode(contents->get_ref<const std::string&>(), &bytes);
  } else {
    st = Base64Decode(ReadArgString(request.data, "contents"), &bytes);
  }
  if (!st.ok()) return BridgeReply::Failure(st.message());

  if (const Status folders = CreateParentFolders(path); !folders.ok()) {
    return BridgeReply::Failure(folders.message());
  }
  AtomicFileWriter file;
  st = file.Open(path);
  if (st.ok()) st = file.Write(bytes.data(), bytes.size());
  if (st.ok()) st = file.Commit();
  if (!st.ok()) return BridgeReply::Failure(st.message());
  return BridgeReply::True();
}

}  // namespace lumo
