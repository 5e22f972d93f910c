// lumo-runtime: the program a packaged application runs.
//
// For now it opens the archive appended to its own executable, loads the
// application's settings and prints what it found; the window that hosts the
// application replaces this report as the runtime grows.
#include <cstdio>
#include <string>

#include "archive/exe_utils.h"
#include "archive/zip_reader.h"
#include "settings/mem_ini_file.h"
#include "startup/archive_password.h"
#include "util/stream.h"

int main() {
  lumo::TExeUtils exe_utils;
  if (!exe_utils.ExeHasAttachedStub()) {
    std::fprintf(stderr, "This is not a valid Windows application.\n");
    return 0;
  }
  lumo::TAbZipKit archive;
  archive.SetPassword(lumo::ArchivePassword());
  lumo::os::MappedFile archive_stream;
  lumo::Status st = exe_utils.GetZipFromExe(archive_stream);
  if (st.ok()) st = archive.SetStream(&archive_stream);
  if (!st.ok()) {
    std::fprintf(stderr, "lumo-runtime: %s\n", st.message().c_str());
    return 1;
  }

  lumo::MemoryStream ini_bytes;
  archive.ExtractToStream("lumo.ini", ini_bytes);
  lumo::TMemIniFile settings;
  settings.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(ini_bytes.Data()),
                                          ini_bytes.bytes().size()));
  const std::string id = settings.ReadString("App", "ID", "");
  const std::string name = settings.ReadString("App", "Name", "");
  const std::string dir_name = settings.ReadString("App", "DirName", "");
  const std::string index_html = settings.ReadString("App", "IndexHtml", "index.html");
  if (id.empty() || name.empty() || dir_name.empty()) return 0;

  std::printf("Application: %s (%s)\n", name.c_str(), id.c_str());
  std::printf("Start page: %s/%s (%s)\n", dir_name.c_str(), index_html.c_str(),
              archive.FindFile(dir_name + "/" + index_html) >= 0 ? "found" : "missing");
  std::printf("Archive: %zu entries, %llu bytes\n", archive.Count(),
              static_cast<unsigned long long>(archive_stream.Size()));
  for (size_t i = 0; i < archive.Count(); ++i) {
    const lumo::TAbZipItem& item = archive.Item(i);
    std::printf("%12llu  %.*s\n", static_cast<unsigned long long>(item.uncompressed_size), static_cast<int>(item.name.size()),
                item.name.data());
  }
  return 0;
}
