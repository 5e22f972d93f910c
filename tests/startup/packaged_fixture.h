// Builds packaged executables for start-up tests: a copy of an executable
// that carries nothing after its image (the running test program, or the
// runtime) with an archive appended, written by the packager's writer with the
// build's archive password.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/exe_utils.h"
#include "archive/zip_writer.h"
#include "port/os/os_files.h"
#include "startup/archive_password.h"
#include "test_support.h"

namespace lumo::testing {

struct PackagedFile {
  std::string name;
  std::string data;
};

// Writes `dir`/name: `base` (the test program by default) followed by an archive of `files`.
inline std::string MakePackagedExe(const TempDir& dir, const std::string& name,
                                   const std::vector<PackagedFile>& files,
                                   const std::string& password = ArchivePassword(),
                                   const std::string& base = os::CurrentExePath()) {
  const std::string exe = dir.File(name);
  std::filesystem::copy_file(base, exe, std::filesystem::copy_options::overwrite_existing);
  MemoryStream archive;
  ZipWriter writer(archive, password);
  for (const auto& file : files) writer.AddBytes(file.name, file.data, ToDosDateTime(1700000000));
  writer.Finish();
  const std::string zip = dir.File(name + ".zip");
  WriteFile(zip, archive.ToString());
  ExeUtils(exe).AppendZipToExe(zip, exe);
  return exe;
}

// A packaged application whose lumo.ini holds `ini`, with a start page.
inline std::string MakePackagedApp(const TempDir& dir, const std::string& ini,
                                   const std::string& name = "app.exe",
                                   const std::string& base = os::CurrentExePath()) {
  return MakePackagedExe(dir, name,
                         {{"lumo.ini", ini},
                          {"www/", ""},
                          {"www/index.html", "<html></html>"},
                          {"WebView2LoaderWin32.dll", "loader-bytes"}},
                         ArchivePassword(), base);
}

}  // namespace lumo::testing
