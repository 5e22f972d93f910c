// Packaging for Windows, checked with tools nobody here wrote: icoutils'
// wrestool reads the icons back, binutils' objdump walks the headers and the
// resource tree, osslsigncode signs and verifies, and wine64 runs the
// packaged program, whose own report comes from the system's version
// functions. The runtime packaged here is a stand-in: a small Windows program
// linked by MinGW with the runtime's own resources (probe/version_probe.cpp).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "archive/exe_utils.h"
#include "archive/image_end.h"
#include "archive/pe_fixture.h"
#include "archive/pe_icon_group.h"
#include "archive/pe_resources.h"
#include "archive/pe_resources_update.h"
#include "archive/pe_version_info.h"
#include "build_config.h"
#include "packager.h"
#include "test_support.h"
#include "util/bytes.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct RunResult {
  int exit_code;
  std::string output;
};

// Runs a shell command; stderr joins stdout unless `keep_stderr` is false.
RunResult RunCommand(const std::string& command, bool keep_stderr = true) {
  RunResult result{-1, {}};
  std::FILE* pipe = popen((command + (keep_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool HaveTool(const std::string& tool) {
  return RunCommand("command -v " + Quote(tool)).exit_code == 0;
}

// A Wine prefix of our own for the whole run, unless the caller chose one.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* given = std::getenv("WINEPREFIX");
    if (given && *given) return;
    char dir[] = "/tmp/lumo-wine-XXXXXX";
    if (!mkdtemp(dir)) return;
    created_ = dir;
    setenv("WINEPREFIX", dir, 1);
  }
  void TearDown() override {
    if (created_.empty()) return;
    RunCommand("wineserver -k");
    std::error_code ec;
    fs::remove_all(created_, ec);
  }

 private:
  std::string created_;
};
::testing::Environment* const kWinePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// The report of the probe program run under wine64: key -> values in order.
std::multimap<std::string, std::string> RunProbe(const std::string& exe) {
  RunResult r = RunCommand("WINEDEBUG=-all " + Quote(LUMO_WINE64) + " " + Quote(exe), false);
  std::multimap<std::string, std::string> report;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      report.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  report.emplace("exit-code", std::to_string(r.exit_code));
  return report;
}

std::string One(const std::multimap<std::string, std::string>& report, const std::string& key) {
  auto it = report.find(key);
  return it == report.end() ? "<missing " + key + ">" : it->second;
}

// The images of an .ico file, in directory order.
std::vector<std::string> IcoImages(const std::string& ico) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(ico.data());
  std::vector<std::string> images;
  for (size_t i = 0; i < LoadLE16(p + 4); ++i) {
    images.push_back(ico.substr(LoadLE32(p + 6 + 16 * i + 12), LoadLE32(p + 6 + 16 * i + 8)));
  }
  return images;
}

// An .ico file of the given images with their own directory entries, laid
// out in order after the directory.
std::string IcoOf(const std::string& source, const std::vector<size_t>& picks) {
  const auto images = IcoImages(source);
  std::string ico(source.substr(0, 4));
  AppendLE16(ico, static_cast<uint16_t>(picks.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * picks.size());
  for (size_t pick : picks) {
    ico += source.substr(6 + 16 * pick, 8);
    AppendLE32(ico, static_cast<uint32_t>(images[pick].size()));
    AppendLE32(ico, offset);
    offset += static_cast<uint32_t>(images[pick].size());
  }
  for (size_t pick : picks) ico += images[pick];
  return ico;
}

struct Probe {
  const char* what;
  std::string path;
  std::string objdump;
  bool runs_here;  // only the 64-bit Wine runs on this kernel
};

std::vector<Probe> Probes() {
  return {{"x86_64", LUMO_PROBE_X86_64, "x86_64-w64-mingw32-objdump", true},
          {"i686", LUMO_PROBE_I686, "i686-w64-mingw32-objdump", false}};
}

class WindowsPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool :
         {"wrestool", "osslsigncode", "openssl", "x86_64-w64-mingw32-objdump", LUMO_WINE64}) {
      if (!HaveTool(tool)) {
        GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
      }
    }
    if (std::string(LUMO_PROBE_X86_64).empty()) {
      GTEST_SKIP() << "no MinGW-w64 cross compiler was found to build the Windows stand-in runtime";
    }
    WriteFile(dir_.File("lumo.ini"), "[App]\nID=win-demo\nName=Windows Demo\nDirName=www\n");
    WriteFile(dir_.File("src/www/index.html"), "<!doctype html><title>Windows Demo</title>");
    WriteFile(dir_.File("src/www/app.js"), testing::RandomBytes(30000, 3));
    source_ico_ = ReadFile(std::string(LUMO_TEST_SOURCE_DIR) + "/../resources/lumo.ico");
    ico_ = IcoOf(source_ico_, {0, 2});  // two of the runtime icon's four images
    WriteFile(dir_.File("two.ico"), ico_);
  }

  // The probe reports its version information and needs no browser engine: no loader entry.
  RunResult Build(const std::string& runtime, const std::string& output, const std::string& extra,
                  const std::string& loader = "--no-webview2-loader") {
    return RunCommand(Quote(LUMO_PACK_PATH) + " build --ini " + Quote(dir_.File("lumo.ini")) +
                      " --app " + Quote(dir_.File("src/www")) + " --runtime " + Quote(runtime) +
                      " -o " + Quote(output) + " " + loader + " " + extra);
  }

  std::string VersionArgs() const {
    return "--icon " + Quote(dir_.File("two.ico")) + " --version-info " +
           Quote("CompanyName=" + company_) +
           " --version-info 'ProductName=Windows Demo' --version-info FileVersion=2.1.0.7" +
           " --version-info originalfilename=demo.exe --version-info " +
           Quote("Comments=" + comments_);
  }

  TempDir dir_;
  std::string source_ico_;
  std::string ico_;
  const std::string company_ = std::string(250, 'C') + "Corp.";       // exactly 255 characters
  const std::string comments_ = "Gr\u00FC\u00DFe \u2014 \U0001F600";  // UTF-8, one outside the BMP
};

TEST_F(WindowsPackTest, PackagedExecutableCarriesTheNewIconAndVersionInformation) {
  for (const Probe& probe : Probes()) {
    if (probe.path.empty()) continue;
    SCOPED_TRACE(probe.what);
    const std::string out = dir_.File(std::string("demo-") + probe.what + ".exe");
    RunResult r = Build(probe.path, out, VersionArgs());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Packed again, with the same icon and values: the same bytes.
    r = Build(probe.path, out + ".again", VersionArgs());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(ReadFile(out + ".again") == ReadFile(out)) << "two packs differ";

    // wrestool: the listed resources, then the icons and the group, raw.
    r = RunCommand("wrestool -l " + Quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::set<std::string> listed;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      listed.insert(line.substr(0, line.find(" [")));
    }
    const std::set<std::string> expected = {
        "--type=3 --name=100 --language=1033",
        "--type=3 --name=101 --language=1033",
        "--type=10 --name='LUMO_EXTERNAL_JAVASCRIPT' --language=1033",
        "--type=14 --name='MAINICON' --language=1033",
        "--type=16 --name=1 --language=0",
        "--type=16 --name=1 --language=1033",
        "--type=24 --name=1 --language=1033"};
    EXPECT_EQ(listed, expected) << r.output;
    const auto images = IcoImages(ico_);
    for (size_t i = 0; i < images.size(); ++i) {
      r = RunCommand("wrestool -x --raw -t3 -n" + std::to_string(100 + i) + " " + Quote(out),
                     false);
      EXPECT_EQ(r.output, images[i]) << "icon " << 100 + i;
    }
    r = RunCommand("wrestool -x --raw -t14 -nMAINICON " + Quote(out), false);
    ASSERT_EQ(r.output.size(), 34u);
    const uint8_t* group = reinterpret_cast<const uint8_t*>(r.output.data());
    EXPECT_EQ(LoadLE16(group + 6 + 12), 100);
    EXPECT_EQ(LoadLE16(group + 6 + 14 + 12), 101);
    // As an .ico file again: the directory and images we gave, in order (wrestool
    // appends some bytes of its own after the last image).
    r = RunCommand("wrestool -x -t14 -nMAINICON " + Quote(out), false);
    EXPECT_EQ(r.output.substr(0, ico_.size()), ico_);

    // objdump walks the headers and the whole resource tree without complaint.
    r = RunCommand(probe.objdump + " -p " + Quote(out), false);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.find("orrupt"), std::string::npos) << r.output.substr(0, 2000);
    const RunResult complaints =
        RunCommand("{ " + probe.objdump + " -p " + Quote(out) + " 2>&1 >/dev/null; }", false);
    EXPECT_EQ(complaints.output, "");
    EXPECT_NE(r.output.find("The .rsrc Resource Directory section"), std::string::npos);
    EXPECT_NE(r.output.find("name: [val: "), std::string::npos);  // it read the name MAINICON

    // The archive still begins at the image end, and our reader opens it.
    std::vector<pack::ListedEntry> entries;
    ASSERT_TRUE(pack::ListPackage(out, &entries).ok());
    EXPECT_EQ(entries.size(), 5u);  // lumo.ini, www/, two files, lumo-webviewjs

    if (!probe.runs_here) continue;
    const auto report = RunProbe(out);
    EXPECT_EQ(One(report, "exit-code"), "0");
    EXPECT_EQ(One(report, "CompanyName"), company_);
    EXPECT_EQ(One(report, "ProductName"), "Windows Demo");
    EXPECT_EQ(One(report, "FileVersion"), "2.1.0.7");
    EXPECT_EQ(One(report, "OriginalFileName"), "demo.exe");
    EXPECT_EQ(One(report, "Comments"), comments_);
    EXPECT_EQ(One(report, "LegalCopyright"), "");             // not given: emptied
    // Not given: the runtime's own, the project's version; the numbers are not touched.
    EXPECT_EQ(One(report, "ProductVersion"), LUMO_VERSION_QUAD);
    EXPECT_EQ(One(report, "fixed-file-version"), LUMO_VERSION_QUAD);
    EXPECT_EQ(One(report, "translation"), "040904E4");
    EXPECT_EQ(One(report, "archive-at-image-end"), "yes");
  }
}

TEST_F(WindowsPackTest, SignedPackageVerifiesAndKeepsItsArchive) {
  const std::string out = dir_.File("demo.exe");
  RunResult r = Build(LUMO_PROBE_X86_64, out, VersionArgs());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string unsigned_bytes = ReadFile(out);

  // A throw-away certificate, then the signature.
  r = RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Lumo test signer' -keyout " +
      Quote(dir_.File("key.pem")) + " -out " + Quote(dir_.File("cert.pem")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string signed_exe = dir_.File("signed.exe");
  r = RunCommand("osslsigncode sign -certs " + Quote(dir_.File("cert.pem")) + " -key " +
                 Quote(dir_.File("key.pem")) + " -n 'Windows Demo' -in " + Quote(out) + " -out " +
                 Quote(signed_exe));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = RunCommand("osslsigncode verify -CAfile " + Quote(dir_.File("cert.pem")) + " -in " +
                 Quote(signed_exe));
  EXPECT_EQ(r.exit_code, 0) << r.output;

  // The certificate table follows the archive, after zero padding to 8 bytes.
  const std::string signed_bytes = ReadFile(signed_exe);
  const uint32_t table = testing::DataDirectory(signed_bytes, 4);
  const uint32_t table_size = testing::DataDirectory(signed_bytes, 4, true);
  EXPECT_EQ(table, (unsigned_bytes.size() + 7) / 8 * 8);
  EXPECT_EQ(uint64_t{table} + table_size, signed_bytes.size());
  EXPECT_EQ(signed_bytes.substr(unsigned_bytes.size(), table - unsigned_bytes.size()),
            std::string(table - unsigned_bytes.size(), '\0'));
  MemoryStream stream(signed_bytes);
  uint64_t image_end = 0;
  ASSERT_TRUE(FindImageEnd(stream, &image_end).ok());
  EXPECT_EQ(signed_bytes.substr(image_end, 4), std::string("PK\x03\x04", 4));

  // Our reader opens the archive with every entry and its content.
  std::vector<pack::ListedEntry> entries;
  ASSERT_TRUE(pack::ListPackage(signed_exe, &entries).ok());
  EXPECT_EQ(entries.size(), 5u);
  size_t files = 0;
  ASSERT_TRUE(pack::ExtractPackage(signed_exe, dir_.File("x"), &files).ok());
  EXPECT_EQ(ReadFile(dir_.File("x/www/app.js")), ReadFile(dir_.File("src/www/app.js")));

  // The signed program still runs and finds its archive; its resources can no longer change.
  const auto report = RunProbe(signed_exe);
  EXPECT_EQ(One(report, "archive-at-image-end"), "yes");
  EXPECT_EQ(One(report, "CompanyName"), company_);
  ExeUtils utils(signed_exe);
  Status st = utils.ChangeExeIcon(signed_exe, dir_.File("two.ico"));
  EXPECT_NE(st.message().find("signed"), std::string::npos) << st.message();
  EXPECT_EQ(ReadFile(signed_exe), signed_bytes);
}

TEST_F(WindowsPackTest, BadIconsKeysAndValuesFailClearlyWithNoOutput) {
  WriteFile(dir_.File("bad.ico"), ico_.substr(0, 100));
  const std::string out = dir_.File("never.exe");
  const struct {
    std::string runtime;
    std::string args;
    int exit_code;
    const char* message;
  } cases[] = {
      {LUMO_PROBE_X86_64, "--version-info Nope=1", 1, "Unknown version-information key \"Nope\""},
      {LUMO_PROBE_X86_64, "--version-info ProductName=a --version-info productname=b", 1,
       "given twice"},
      {LUMO_PROBE_X86_64, "--version-info CompanyName=" + std::string(256, 'x'), 1,
       "value of CompanyName is 256 characters long"},
      {LUMO_PROBE_X86_64, "--version-info FileVersion=1.22.333.4", 1, "room for 7"},
      {LUMO_PROBE_X86_64, "--version-info ProductName", 2, "KEY=VALUE"},
      {LUMO_PROBE_X86_64, "--version-info =x", 2, "KEY=VALUE"},
      {LUMO_PROBE_X86_64, "--icon " + Quote(dir_.File("none.ico")), 1, "Icon file not found"},
      {LUMO_PROBE_X86_64, "--icon " + Quote(dir_.File("bad.ico")), 1, "Icon file is invalid"},
      // A Linux runtime takes an icon into its archive instead (tests/pack), but never version
      // information.
      {LUMO_RUNTIME_PATH, "--version-info ProductName=x", 1, "is not a Windows executable"},
  };
  for (const auto& c : cases) {
    RunResult r = Build(c.runtime, out, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(r.output.find(".partial"), std::string::npos) << r.output;  // the runtime is named
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
  }
  RunResult help = RunCommand(Quote(LUMO_PACK_PATH) + " --help");
  for (const char* text :
       {"--icon FILE.ico", "--version-info KEY=VALUE", "OriginalFileName", "255"}) {
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  }
}

// The Windows runtime reaches its browser engine only through the loader library: a package
// without one could never start, so it is refused unless the user says it is meant.
TEST_F(WindowsPackTest, AWindowsPackageWithoutALoaderIsRefusedUnlessMeant) {
  WriteFile(dir_.File("loader.dll"), "loader bytes");
  const std::string out = dir_.File("app.exe");
  const struct {
    std::string loader;
    int exit_code;
    const char* message;  // null: none expected
  } cases[] = {
      {"", 1, "A Windows package needs --webview2-loader FILE"},
      {"--no-webview2-loader", 0, nullptr},
      {"--webview2-loader " + Quote(dir_.File("loader.dll")), 0, nullptr},
      {"--webview2-loader " + Quote(dir_.File("loader.dll")) + " --no-webview2-loader", 2,
       "contradict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader);
    std::filesystem::remove(out);
    const RunResult r = Build(LUMO_PROBE_X86_64, out, "", c.loader);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    if (c.message != nullptr) {
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_EQ(std::filesystem::exists(out), c.exit_code == 0);
  }
}

TEST_F(WindowsPackTest, TheLinkersChecksumIsTheOneWeCompute) {
  // ld writes the checksum of what it links; ours must agree before we trust
  // it on the files we rewrite.
  for (const Probe& probe : Probes()) {
    if (probe.path.empty()) continue;
    const std::string bytes = ReadFile(probe.path);
    const uint32_t stored = testing::OptionalField(bytes, 64);
    ASSERT_NE(stored, 0u) << probe.what;
    EXPECT_EQ(PeChecksum(bytes), stored) << probe.what;
  }
}

}  // namespace
}  // namespace lumo
