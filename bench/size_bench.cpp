// Size of a hello-world package: one small index.html packaged with the lumo-pack of this build,
// for Linux with this build's runtime and for Windows with the runtime lumo-pack finds for
// --target windows (bench/run builds it in build/bench-win32 and configures this build to find
// it there). The Windows package carries a 150 KiB file as its WebView2 loader, the size of the
// real x86 loader. Both are Release builds, as scripts/release.sh makes them.
//
// The reference is the hello-world size a peer publishes for itself (Tauri 2, in MB); the
// targets bound the size itself: 1.5 MiB on Linux, 2 MiB on Windows.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_common.h"

namespace fs = std::filesystem;

namespace lumo::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kReferenceName = "Tauri 2 hello world, published";

struct Case {
  const char* row;
  const char* target;  // lumo-pack --target
  const char* output;
  double reference_mb;
  double target_mib;
};

int Main() {
  const fs::path work = fs::temp_directory_path() / ("lumo-size-bench-" + std::to_string(getpid()));
  fs::remove_all(work);
  WriteFile(work / "www" / "index.html",
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Hello</title></head>"
            "<body><h1>Hello, world</h1></body></html>\n");
  WriteFile(work / "lumo.ini", "[App]\nID=hello\nName=Hello\nDirName=www\n");
  WriteFile(work / "WebView2Loader.dll", std::string(150 * 1024, '\x5a'));

  const Case cases[] = {
      {"hello-world package, Linux", "linux", "hello", 2.65, 1.5},
      {"hello-world package, Windows", "windows", "hello.exe", 2.76, 2.0},
  };
  int failures = 0;
  for (const Case& c : cases) {
    const fs::path output = work / c.output;
    std::string command = Quote(LUMO_PACK_PATH) + " build --target " + c.target + " --ini " +
                          Quote((work / "lumo.ini").string()) + " --app " +
                          Quote((work / "www").string()) + " -o " + Quote(output.string());
    if (std::string(c.target) == "windows") {
      command += " --webview2-loader " + Quote((work / "WebView2Loader.dll").string());
    }
    char target[32];
    std::snprintf(target, sizeof(target), "<=%gMiB", c.target_mib);
    if (std::system((command + " >&2").c_str()) != 0) {
      EmitError(c.row, kReferenceName, target, "lumo-pack failed: " + command);
      ++failures;
      continue;
    }
    std::error_code ec;
    const double size = static_cast<double>(fs::file_size(output, ec));
    std::fprintf(stderr, "%s: %.0f bytes\n", c.row, size);
    Row row;
    row.comparison = c.row;
    row.lumo = size / kMiB;
    row.reference = c.reference_mb * 1e6 / kMiB;
    row.reference_name = kReferenceName;
    row.unit = "MiB";
    row.better = Better::kLower;
    row.target = c.target_mib;
    row.absolute_target = true;
    EmitRow(row);
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace lumo::bench

int main() { return lumo::bench::Main(); }
