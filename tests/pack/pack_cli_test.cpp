// The packager's command line, driven as a user drives it, and the packaged
// executable it writes, checked with the real archivers (Info-ZIP, 7-Zip).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "archive/exe_utils.h"
#include "archive/pkware_cipher.h"
#include "archive/pe_fixture.h"
#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "command_runner.h"
#include "packager.h"
#include "startup/archive_password.h"
#include "test_support.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::RandomBytes;
using testing::SourceText;
using testing::RunCommand;
using testing::RunResult;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The build defines the path of the lumo-pack binary as a macro. The tests start it as a separate
// process, so they judge it by exit code, printed text and the files it leaves.
const std::string kPack = LUMO_PACK_PATH;

// The items of a packaged executable's archive.
std::vector<ZipItem> ItemsOf(const std::string& packaged, os::MappedFile* bytes) {
  // Checks here are EXPECT_, since ASSERT_ needs a function that returns void. After a failure the
  // function still goes on and returns whatever items it got. The caller holds `bytes`, so the
  // mapped package outlives the returned items.
  ExeUtils exe(packaged);
  EXPECT_TRUE(exe.GetZipFromExe(*bytes).ok());
  ZipArchive archive;
  archive.SetPassword(ArchivePassword());
  EXPECT_TRUE(archive.SetStream(bytes).ok());
  std::vector<ZipItem> items;
  for (size_t i = 0; i < archive.Count(); ++i) items.push_back(archive.Item(i));
  return items;
}

// gtest builds a new fixture for each test, so each has its own temporary folder and may rewrite
// lumo.ini or add files without disturbing another. The inputs lie under src/ and the package is
// written beside it, so a second build never packs the first one's output.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // DirName is the folder name that entries get inside the archive. It matches the last part of
    // src/www here, which lets a name in files_ serve both as the path under src/ and as the entry
    // name.
    WriteFile(dir_.File("lumo.ini"), "[App]\nID=demo-app\nName=Demo\nDirName=www\n");
    // The contents cover text, a nested folder, 200000 random bytes that deflating can't shrink,
    // and a file of no bytes. RealArchiversReadWhatThePackagerWrites takes pixel.bin by its
    // position, 2, so keep the order or change that test too.
    files_ = {
        {"www/index.html", "<!doctype html><title>Demo</title>"},
        {"www/app/main.js", "console.log('hi');"},
        {"www/img/pixel.bin", RandomBytes(200000, 4)},
        {"www/empty.txt", ""},
    };
    for (const auto& [name, data] : files_) WriteFile(dir_.File("src/" + name), data);
    // No file lies in this folder, so writing files_ does not create it. It shows that a folder
    // gets an entry of its own even when no file name implies it.
    fs::create_directories(dir_.path() / "src/www/emptydir");
  }

  // `environment` goes in front of the command, where the shell reads NAME=value pairs as
  // variables for this one run. `extra` is appended as it is, so a caller must quote paths in it.
  // A failed build is not reported here: the caller checks exit_code.
  RunResult Build(const std::string& extra = "", const std::string& environment = "") {
    return RunCommand(environment + " " + kPack + " build --ini " + Quote(dir_.File("lumo.ini")) + " --app " +
                      Quote(dir_.File("src/www")) + " -o " + Quote(out()) + " " + extra);
  }
  std::string out() const { return dir_.File("demo"); }

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(PackTest, BuildAndListThePackagedExecutable) {
  WriteFile(dir_.File("extra.js"), "window.extra = 1;");
  RunResult r = Build("--script " + Quote(dir_.File("extra.js")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE((fs::status(out()).permissions() & fs::perms::owner_exec) != fs::perms::none);

  // The archive begins exactly where the runtime's image ends.
  const std::string runtime = ReadFile(LUMO_RUNTIME_PATH);
  // The runtime must be copied byte for byte, with no padding after it: the four bytes that follow
  // are the signature of a ZIP local file header, so even one extra byte between the two parts
  // would fail the second comparison.
  const std::string packaged = ReadFile(out());
  ASSERT_GT(packaged.size(), runtime.size());
  EXPECT_EQ(packaged.substr(0, runtime.size()), runtime);
  EXPECT_EQ(packaged.substr(runtime.size(), 4), std::string("PK\x03\x04", 4));

  r = RunCommand(kPack + " list " + Quote(out()));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"lumo.ini", "www/", "www/index.html", "www/app/", "www/app/main.js",
                           "www/emptydir/", "www/empty.txt", "lumo-webviewjs"}) {
    EXPECT_NE(r.output.find(name), std::string::npos) << name << " missing from\n" << r.output;
  }
}

TEST_F(PackTest, ExtractGivesBackEveryFile) {
  ASSERT_EQ(Build().exit_code, 0);
  // No password is passed: lumo-pack opens its own packages without being told one.
  RunResult r = RunCommand(kPack + " extract " + Quote(out()) + " " + Quote(dir_.File("x")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const auto& [name, data] : files_) EXPECT_EQ(ReadFile(dir_.File("x/" + name)), data) << name;
  EXPECT_TRUE(fs::is_directory(dir_.path() / "x/www/emptydir"));
  // This build had no --script, so lumo-webviewjs is expected to read as empty.
  EXPECT_EQ(ReadFile(dir_.File("x/lumo-webviewjs")), "");
}

TEST_F(PackTest, RealArchiversReadWhatThePackagerWrites) {
  // With --compress, what compresses is deflated; formats compressed already stay stored even
  // where deflating would shrink them, as does a script that deflating would make larger. The
  // bundle is larger than the files the packager reads whole.
  const struct {
    std::string name;
    std::string data;
    // The ZIP method number expected with --compress: 8 is deflate, 0 is stored. Without
    // --compress the expected method is 0 for the same files.
    uint16_t compressed_method;
  } more[] = {
      {"www/data/config.json", SourceText(5000, 1), 8},
      {"www/app/bundle.js", SourceText((9 << 20) + 5, 2), 8},
      {"www/img/logo.png", SourceText(5000, 3), 0},
      {"www/fonts/Body.WOFF2", SourceText(5000, 4), 0},
      {"www/noise.js", RandomBytes(50000, 5), 0},
      {"www/img/pixel.bin", files_[2].second, 0},
  };
  for (const auto& file : more) {
    WriteFile(dir_.File("src/" + file.name), file.data);
    // pixel.bin is in `more` for its expected method but was in files_ from the start, so it is
    // not added a second time. The others join files_ so that the extraction loop below compares
    // them too.
    if (file.name != files_[2].first) files_.push_back({file.name, file.data});
  }
  const std::string password = ArchivePassword();
  // Both passes build to the same out(), but the archive and the extraction folders carry the
  // pass's name, "stored" or "compressed". Files left by the first pass therefore can't satisfy
  // the checks of the second.
  for (const std::string options : {"", "--compress"}) {
    SCOPED_TRACE(options);
    RunResult built = Build(options);
    ASSERT_EQ(built.exit_code, 0) << built.output;
    os::MappedFile bytes;
    for (const ZipItem& item : ItemsOf(out(), &bytes)) {
      SCOPED_TRACE(item.name);
      // Stored is the default, and it also covers entries that are not in `more`, such as folders.
      // Only a listed file in the --compress pass takes its method from the table.
      uint16_t method = 0;
      for (const auto& file : more) {
        if (item.name == file.name && !options.empty()) method = file.compressed_method;
      }
      // The fixture's small files are deflated or not as deflating pays.
      const bool tiny = item.uncompressed_size < 100 && !item.IsDirectory();
      // Without --compress even tiny files must be stored, so the check is skipped for them only
      // when compressing. For example, main.js has 18 bytes and may go either way then, while a
      // folder has size 0 but is still held to method 0.
      if (!tiny || options.empty()) {
        EXPECT_EQ(item.compression_method, method);
      }
      if (item.compression_method == 8) {
        // The compressed size of an encrypted entry includes the cipher's header, 12 bytes in
        // PKWARE's scheme. Allowing for it tests whether deflating itself saved space: a 5000-byte
        // file must take less than 5012 bytes.
        EXPECT_LT(item.compressed_size, item.uncompressed_size + PkwareCipher::kHeaderSize);
      }
    }
    // The tools read the archive on its own, as the packager appended it.
    const std::string run = options.empty() ? "stored" : "compressed";
    ExeUtils exe(out());
    ASSERT_TRUE(exe.ExtractZipFromExe(dir_.File(run + ".zip")).ok());
    const std::string zip = dir_.File(run + ".zip");
    const struct {
      // The name is also the last part of the folder the command extracts to, such as "stored-7z".
      // The comparison below rebuilds that path from it, so the two must agree.
      const char* tool;
      // The password is given on the command line so that no tool stops to ask for it. 7z takes
      // the values of -p and -o without a space, and -y answers its other questions. lumo-pack
      // reads the whole package rather than the separated archive.
      std::string command;
    } tools[] = {
        {"unzip", "unzip -q -P " + Quote(password) + " " + Quote(zip) + " -d " +
                      Quote(dir_.File(run + "-unzip"))},
        {"7z", "7z x -y -p" + Quote(password) + " -o" + Quote(dir_.File(run + "-7z")) + " " +
                   Quote(zip)},
        {"lumo-pack", kPack + " extract " + Quote(out()) + " " + Quote(dir_.File(run + "-lumo-pack"))},
    };
    for (const auto& t : tools) {
      RunResult r = RunCommand(t.command);
      ASSERT_EQ(r.exit_code, 0) << t.command << "\n" << r.output;
      for (const auto& [name, data] : files_) {
        // EXPECT_TRUE on a comparison reports just the tool and the name. EXPECT_EQ would print
        // the contents, which for bundle.js are 9437189 bytes.
        EXPECT_TRUE(ReadFile(dir_.File(run + "-" + t.tool + "/" + name)) == data)
            << t.tool << " " << name;
      }
    }
    // Testing the archive checks the CRC of its entries, including those outside files_, such as
    // lumo.ini, which the comparison above does not reach.
    RunResult test = RunCommand("unzip -t -P " + Quote(password) + " " + Quote(zip));
    EXPECT_EQ(test.exit_code, 0) << test.output;
  }
}

// The classic end record counts entries in 16 bits and keeps 65535 as the sign that a Zip64 record
// holds the real count. 66000 is past that limit: cut to 16 bits it would read as 464.
TEST_F(PackTest, RealArchiversReadArchivesOfMoreThan65534Entries) {
  const std::string zip = dir_.File("many.zip");
  {
    // The inner scope ends before the archivers start. Finish must come before Close, since the
    // central directory is still to be written when the last entry has been added.
    FileOutputStream out;
    ASSERT_TRUE(out.Open(zip).ok());
    ZipWriter writer(out, "many");
    for (int i = 0; i < 66000; ++i) {
      ASSERT_TRUE(writer.AddBytes("d/" + std::to_string(i), "x", ToDosDateTime(1700000000)).ok());
    }
    ASSERT_TRUE(writer.Finish().ok());
    ASSERT_TRUE(out.Close().ok());
  }
  RunResult r = RunCommand("unzip -tq -P many " + Quote(zip));
  // A failure could print a line for a great many entries, so the message is cut to the first 2000
  // characters.
  EXPECT_EQ(r.exit_code, 0) << r.output.substr(0, 2000);
  r = RunCommand("7z t -pmany " + Quote(zip));
  EXPECT_EQ(r.exit_code, 0) << r.output.substr(0, 2000);
  // The exit code alone would not show that 7-Zip saw the whole archive, so its file count is
  // checked as well. No entry for the folder d/ is written, which makes the count exactly the
  // 66000 files.
  EXPECT_NE(r.output.find("Files: 66000"), std::string::npos) << r.output.substr(0, 2000);
}

TEST_F(PackTest, OurReaderReadsWhatInfoZipWrites) {
  const std::string password = "Info-Zip pass";
  const struct {
    const char* what;
    // The compression level passed to zip: -0 stores, -9 deflates as hard as it can. Together they
    // take the reader through both methods on encrypted entries.
    const char* level;
  } kinds[] = {{"stored", "-0"}, {"deflated", "-9"}};
  for (const auto& kind : kinds) {
    const std::string zip = dir_.File(std::string(kind.what) + ".zip");
    // zip records paths as they are given, so it runs inside src and gets "www". The entries then
    // have the same names as files_. The archive's name differs per kind because zip adds to an
    // archive that already exists.
    RunResult r = RunCommand("cd " + Quote(dir_.File("src")) + " && zip -q -r " + kind.level +
                             " -P " + Quote(password) + " " + Quote(zip) + " www");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    MemoryStream bytes(ReadFile(zip));
    ZipArchive reader;
    reader.SetPassword(password);
    std::vector<std::string> failures;
    // The test ignores what ExtractToStream returns. Failures are collected through this callback
    // instead, so a message explains any content that does not match.
    reader.SetOnItemFailure(
        [&](const ZipItem& item, ZipError, const std::string& m) { failures.push_back(m); });
    ASSERT_TRUE(reader.SetStream(&bytes).ok());
    for (const auto& [name, data] : files_) {
      MemoryStream out;
      reader.ExtractToStream(name, out);
      EXPECT_EQ(out.ToString(), data) << kind.what << " " << name;
    }
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(failures.empty()) << kind.what << ": " << failures.front();
  }
}

TEST_F(PackTest, BadInputsFailClearlyAndLeaveNoOutput) {
  // Each of these settings files has one defect and is otherwise complete, so the message looked
  // for can be traced to that defect: no ID line, an empty DirName, and a DirName that leads
  // upwards.
  WriteFile(dir_.File("no-id.ini"), "[App]\nName=Demo\nDirName=www\n");
  WriteFile(dir_.File("empty-dir.ini"), "[App]\nID=a\nName=Demo\nDirName=\n");
  WriteFile(dir_.File("climbing.ini"), "[App]\nID=a\nName=Demo\nDirName=../up\n");
  // A folder with the name of a settings file: the path exists, so this must be told apart from
  // "not found".
  fs::create_directories(dir_.path() / "folder.ini");
  const std::string base = kPack + " build -o " + Quote(out());
  const std::string app = " --app " + Quote(dir_.File("src/www"));
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {" --ini " + Quote(dir_.File("none.ini")) + app, "Settings file not found"},
      {" --ini " + Quote(dir_.File("no-id.ini")) + app, "no value for ID"},
      {" --ini " + Quote(dir_.File("empty-dir.ini")) + app, "no value for DirName"},
      {" --ini " + Quote(dir_.File("climbing.ini")) + app, "must be a relative folder"},
      {" --ini " + Quote(dir_.File("folder.ini")) + app, "is a folder, not a file"},
      {" --ini " + Quote(dir_.File("lumo.ini")) + " --app " + Quote(dir_.File("lumo.ini")),
       "is a file, not a folder"},
      {" --ini " + Quote(dir_.File("lumo.ini")) + " --app " + Quote(dir_.File("nope")),
       "Application folder not found"},
      {" --ini " + Quote(dir_.File("lumo.ini")) + app + " --script " + Quote(dir_.File("x.js")),
       "Script not found"},
      {" --ini " + Quote(dir_.File("lumo.ini")) + app + " --runtime " +
           Quote(dir_.File("lumo.ini")),
       "Not a valid executable"},
  };
  // No build has succeeded yet in this test, so a file at out() could only come from a case that
  // should have failed. The successful build has to stay after this loop.
  for (const auto& c : cases) {
    RunResult r = RunCommand(base + c.args);
    EXPECT_NE(r.exit_code, 0) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_FALSE(fs::exists(out())) << c.args;
  }
  // A runtime that already carries an archive would shift the new one off the image end.
  ASSERT_EQ(Build().exit_code, 0);
  // The package just built serves as the runtime here. `base` already holds an -o, so the command
  // has two, and the check below looks at the second path.
  RunResult r = RunCommand(base + " --ini " + Quote(dir_.File("lumo.ini")) + app + " --runtime " +
                           Quote(out()) + " -o " + Quote(dir_.File("again")));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("already carries"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir_.File("again")));
  // No partial files are left beside the output.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
}

// The ID names the data folder and the instance lock on the user's machine.
TEST_F(PackTest, IdsThatAreNoPlainFolderNameAreRefused) {
  const struct {
    // A std::string, not a char pointer, because the last ID is made at run time: 65 characters,
    // one more than the limit in the message.
    std::string id;
    const char* message;
  } cases[] = {
      {"..", "names no folder"}, {".", "names no folder"},
      {"a/b", "holds '/'"},      {"a\\b", "holds '\\'"},
      {"x/../..", "holds '/'"},  {"C:", "holds ':'"},
      {"NUL", "device name"},    {std::string(65, 'x'), "longer than 64"},
  };
  for (const auto& c : cases) {
    // This replaces the fixture's lumo.ini, which is the file Build() passes to --ini. The IDs are
    // written raw, so "a\\b" reaches the packager as a, one backslash, b.
    WriteFile(dir_.File("lumo.ini"), "[App]\nID=" + c.id + "\nName=Demo\nDirName=www\n");
    const RunResult r = Build();
    // Exactly 1 is expected, the code for a command that was understood but could not be done. A
    // misused command line gives 2, as CommandLineErrorsSayWhatToDoNext shows.
    EXPECT_EQ(r.exit_code, 1) << c.id;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.id << "\n" << r.output;
    EXPECT_FALSE(fs::exists(out())) << c.id;
  }
}

TEST_F(PackTest, AFolderWithoutItsIndexPageIsPackagedWithAWarning) {
  const struct {
    const char* ini_extra;
    const char* page;
    // A warning is due when the page the settings call for is absent, index.html unless IndexHtml
    // names another. In the last case index.html exists but does not help, since IndexHtml asks
    // for pages/start.html.
    bool warned;
  } cases[] = {
      {"", "index.html", false},
      {"", "start.html", true},
      {"IndexHtml=start.html\n", "start.html", false},
      {"IndexHtml=pages/start.html\n", "index.html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ini_extra) + c.page);
    // The page of the case before must go. Otherwise the second case would still find index.html
    // from the first and give no warning.
    fs::remove_all(dir_.path() / "site");
    WriteFile(dir_.File("site/" + std::string(c.page)), "<title>x</title>");
    WriteFile(dir_.File("lumo.ini"),
              std::string("[App]\nID=demo\nName=Demo\nDirName=www\n") + c.ini_extra);
    // Every case here must succeed, so an older package has to be removed for the existence check
    // to say something about this run.
    fs::remove(out());
    const RunResult r = RunCommand(kPack + " build --ini " + Quote(dir_.File("lumo.ini")) +
                                   " --app " + Quote(dir_.File("site")) + " -o " + Quote(out()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(out()));
    // Compared for equality with `warned`, so an unwanted warning fails the test just as a missing
    // one does.
    EXPECT_EQ(r.output.find("warning:") != std::string::npos, c.warned) << r.output;
  }
}

TEST_F(PackTest, CommandLineErrorsSayWhatToDoNext) {
  const struct {
    std::string args;
    // The table fixes three outcomes: 2 when the command line itself is wrong, 1 when a proper
    // command fails on its file, 0 for help and version.
    int exit_code;
    const char* message;
  } cases[] = {
      {"", 2, "a command is needed"},
      {" frobnicate", 2, "unknown command"},
      {" build", 2, "--ini FILE"},
      {" build --ini", 2, "needs a value"},
      {" list", 2, "PACKAGED"},
      {" list " + Quote(dir_.File("missing")), 1, "File not found"},
      {" list " + Quote(LUMO_RUNTIME_PATH), 1, "carries no application archive"},
      {" --help", 0, "lumo-pack build --ini FILE --app DIR -o OUTPUT"},
      {" --version", 0, "lumo-pack "},
  };
  for (const auto& c : cases) {
    RunResult r = RunCommand(kPack + c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

// Sets a time relative to now; a negative value puts it in the past. Callers pass hours, which
// convert to seconds without loss.
void SetModificationTime(const fs::path& path, std::chrono::seconds since_now) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + since_now);
}

TEST_F(PackTest, PackingTheSameFilesTwiceGivesTheSameBytes) {
  ASSERT_EQ(Build().exit_code, 0);
  const std::string first = ReadFile(out());
  ASSERT_EQ(Build().exit_code, 0);
  EXPECT_TRUE(ReadFile(out()) == first) << "two packs of the same files differ";

  // Without SOURCE_DATE_EPOCH the times come from the files: another time, other bytes.
  SetModificationTime(dir_.path() / "src/www/index.html", std::chrono::hours(-30));
  ASSERT_EQ(Build().exit_code, 0);
  EXPECT_FALSE(ReadFile(out()) == first);

  // With it, every entry takes its time in UTC, whatever the files' times and the time zone.
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  // The reference package is built in UTC with the files' present times. The next build changes
  // both the times and the zone, and must still give the same bytes.
  ASSERT_EQ(Build("", epoch + " TZ=UTC0").exit_code, 0);
  const std::string fixed = ReadFile(out());
  // A settings file, a nested file and a folder are aged, one of each, because entries for all
  // three kinds carry a time.
  for (const char* file : {"lumo.ini", "src/www/app/main.js", "src/www/img"}) {
    SetModificationTime(dir_.path() / file, std::chrono::hours(-1000));
  }
  // In a POSIX TZ value the sign is reversed: JST-9 is nine hours ahead of UTC. If local time
  // slipped in, the entries would read 07:13:20 on 15 November instead of 22:13:20 on the 14th.
  ASSERT_EQ(Build("", epoch + " TZ=JST-9").exit_code, 0);
  EXPECT_TRUE(ReadFile(out()) == fixed) << "SOURCE_DATE_EPOCH packs differ";
  os::MappedFile bytes;
  const std::vector<ZipItem> items = ItemsOf(out(), &bytes);
  // This also keeps the loop below from passing on an empty list.
  ASSERT_GT(items.size(), files_.size());  // the files, their folders, lumo.ini and more
  for (const ZipItem& item : items) {
    // A DOS date packs the years since 1980, the month and the day: 2023 - 1980 = 43, so the value
    // is 43 * 512 + 11 * 32 + 14 = 22382.
    EXPECT_EQ(item.last_mod_date, (43 << 9) | (11 << 5) | 14) << item.name;  // 2023-11-14
    // Hours, minutes and seconds are packed likewise, with the seconds halved to fit five bits: 20
    // seconds are stored as 10.
    EXPECT_EQ(item.last_mod_time, (22 << 11) | (13 << 5) | 10) << item.name;  // 22:13:20
  }

  // A value that is no whole number of seconds would silently give other bytes: refused.
  for (const char* bad : {"SOURCE_DATE_EPOCH=yesterday", "SOURCE_DATE_EPOCH=-5",
                          "SOURCE_DATE_EPOCH=1700000000.5", "SOURCE_DATE_EPOCH=99999999999"}) {
    // The builds above left a package here, which would make the check for no output fail.
    fs::remove(out());
    const RunResult r = Build("", bad);
    EXPECT_EQ(r.exit_code, 1) << bad;
    EXPECT_NE(r.output.find("SOURCE_DATE_EPOCH must be a whole number"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out())) << bad;
  }
}

// Compressed packages are as repeatable as stored ones, whichever worker thread prepared which
// file, and smaller.
TEST_F(PackTest, CompressedPackagesAreRepeatable) {
  // Enough files of varied sizes for the workers to finish them out of order.
  for (int i = 0; i < 600; ++i) {
    // Every fifth file is a .png, so the package mixes 120 files that stay stored with 480
    // scripts. Sizes run from 50 to 30049 bytes and jump about: file 3 has 23807 bytes, file 4 has
    // 1726. The content depends on i alone, so a run can be repeated.
    WriteFile(dir_.File("src/www/gen/" + std::to_string(i) + (i % 5 ? ".js" : ".png")),
              SourceText(50 + (i * 7919) % 30000, i));
  }
  ASSERT_EQ(Build("--compress").exit_code, 0);
  const std::string first = ReadFile(out());
  // An order that depends on thread timing may come out right by luck, so three more builds are
  // compared with the first.
  for (int again = 0; again < 3; ++again) {
    ASSERT_EQ(Build("--compress").exit_code, 0);
    EXPECT_TRUE(ReadFile(out()) == first) << "two compressed packs of the same files differ";
  }
  ASSERT_EQ(Build().exit_code, 0);
  EXPECT_LT(first.size(), ReadFile(out()).size());
}

// Entry names come from the folder's paths as given: every spelling of the same folder gives the
// same package, and a folder linked in from elsewhere is packed under its own name, inside.
TEST_F(PackTest, EntryNamesDoNotDependOnHowTheFolderIsSpelled) {
  WriteFile(dir_.File("shared/lib/util.js"), "export const x = 1;");
  // The link's target lies outside src/www, so the packager meets a folder whose real path is not
  // below the one it was given.
  fs::create_directory_symlink(dir_.path() / "shared/lib", dir_.path() / "src/www/lib");
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  ASSERT_EQ(Build("", epoch).exit_code, 0);
  const std::string plain = ReadFile(out());
  for (const std::string app : {"src/www/", "src/./www", "src//www/.", "src/../src/www"}) {
    // Build() passes one fixed spelling of the folder, so the command is written out here. The
    // result goes to another file, which leaves the reference package in out() for the checks
    // below.
    const RunResult r = RunCommand(epoch + " " + kPack + " build --ini " +
                                   Quote(dir_.File("lumo.ini")) + " --app " +
                                   Quote(dir_.File(app)) + " -o " + Quote(dir_.File("again")));
    ASSERT_EQ(r.exit_code, 0) << app << "\n" << r.output;
    EXPECT_TRUE(ReadFile(dir_.File("again")) == plain) << app;
  }
  os::MappedFile bytes;
  std::vector<std::string> names;
  for (const ZipItem& item : ItemsOf(out(), &bytes)) names.emplace_back(item.name);
  // The entry is named after the link, www/lib/, and not after its target, shared/lib.
  EXPECT_NE(std::find(names.begin(), names.end(), "www/lib/"), names.end());
  // The names are read from the reference package. They hold for the other spellings too, even the
  // one that contains "..", because those packages were just compared with it.
  for (const std::string& name : names) EXPECT_EQ(name.find(".."), std::string::npos) << name;
}

// Copies lumo-pack to `to` (a hard link where the file system allows): it finds its runtimes
// relative to where it is run from.
void PlaceLumoPack(const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  // With an error code the call does not throw, for example when the temporary folder is on
  // another file system, and the copy takes over. A symbolic link would not do: it could be
  // resolved back to the build's own folder, and the search for runtimes would start there.
  fs::create_hard_link(kPack, to, ec);
  if (ec) fs::copy_file(kPack, to);
}

TEST_F(PackTest, LumoPackFindsTheRuntimeOfTheTargetRelativeToItself) {
  const std::string windows_runtime = testing::BuildPe({});
  // Another image, to tell which of the two a package starts with.
  testing::PeFixtureOptions other;
  // An extra section makes this image's bytes differ from windows_runtime. A package built from
  // the wrong folder then fails the comparison of its first bytes.
  other.section_after_resources = ".tree";
  const std::string build_tree_windows_runtime = testing::BuildPe({}, other);
  // Installed, or a .deb unpacked anywhere: bin/lumo-pack, share/lumo/runtimes/.
  const fs::path installed = dir_.path() / "unpacked/usr";
  PlaceLumoPack(installed / "bin/lumo-pack");
  fs::create_directories(installed / "share/lumo/runtimes");
  fs::copy_file(LUMO_RUNTIME_PATH, installed / "share/lumo/runtimes/lumo-runtime");
  WriteFile(PathToUtf8(installed / "share/lumo/runtimes/lumo-runtime.exe"), windows_runtime);
  // A build tree: the runtime beside lumo-pack, the Windows one in the configured folder.
  const fs::path tree = dir_.path() / "build/native/bin";
  PlaceLumoPack(tree / "lumo-pack");
  fs::copy_file(LUMO_RUNTIME_PATH, tree / "lumo-runtime");
  const std::string build_tree_windows_dir = LUMO_BUILD_TREE_WINDOWS_RUNTIME_DIR;
  // The folder is set when the project is configured and may be empty. No Windows runtime is
  // placed then, and the "build tree, windows" case below expects an error in place of a package.
  if (!build_tree_windows_dir.empty()) {
    const fs::path windows = (tree / build_tree_windows_dir).lexically_normal();
    fs::create_directories(windows);
    WriteFile(PathToUtf8(windows / "lumo-runtime.exe"), build_tree_windows_runtime);
  }
  // Nothing but lumo-pack.
  const fs::path alone = dir_.path() / "alone/bin/lumo-pack";
  PlaceLumoPack(alone);

  const std::string runtime = ReadFile(LUMO_RUNTIME_PATH);
  const std::string app = " --ini " + Quote(dir_.File("lumo.ini")) + " --app " +
                          Quote(dir_.File("src/www")) + " -o " + Quote(out());
  const struct {
    std::string what;
    fs::path pack;
    std::string args;
    std::string runtime;  // the image the package must start with; empty: no package
    // Looked for only when `runtime` is empty, that is, when the case must fail.
    std::string message;
  } cases[] = {
      {"installed, this machine's", installed / "bin/lumo-pack", "", runtime, ""},
      {"installed, linux", installed / "bin/lumo-pack", "--target linux", runtime, ""},
      {"installed, windows", installed / "bin/lumo-pack", "--target windows --no-webview2-loader",
       windows_runtime, ""},
      {"installed, --runtime wins", installed / "bin/lumo-pack",
       "--target linux --runtime " + Quote(LUMO_RUNTIME_PATH), runtime, ""},
      {"build tree, this machine's", tree / "lumo-pack", "", runtime, ""},
      {"build tree, windows", tree / "lumo-pack", "--target windows --no-webview2-loader",
       build_tree_windows_dir.empty() ? "" : build_tree_windows_runtime,
       build_tree_windows_dir.empty() ? "No Windows runtime" : ""},
      {"alone, linux", alone, "--target linux", "",
       "No Linux runtime for --target linux: lumo-runtime is in none of " +
           PathToUtf8(alone.parent_path()) + ", " +
           PathToUtf8((alone.parent_path() / "../share/lumo/runtimes").lexically_normal())},
      {"alone, windows", alone, "--target windows", "",
       "No Windows runtime for --target windows: lumo-runtime.exe is in none of " +
           PathToUtf8(alone.parent_path()) + ", "},
      {"a runtime of the other system", installed / "bin/lumo-pack",
       "--target windows --runtime " + Quote(LUMO_RUNTIME_PATH), "",
       "--target windows needs a Windows runtime; " + std::string(LUMO_RUNTIME_PATH) +
           " is a Linux one"},
      {"an unknown system", installed / "bin/lumo-pack", "--target macos", "",
       "--target is linux or windows, not \"macos\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that succeed leave a package behind. Without this, a failing case that follows would
    // seem to have written one.
    fs::remove(out());
    const RunResult r = RunCommand(Quote(PathToUtf8(c.pack)) + " build " + c.args + app);
    // An empty `runtime` marks a case that must fail. It has to be handled first: comparing a
    // package with an empty prefix would always succeed.
    if (c.runtime.empty()) {
      EXPECT_NE(r.exit_code, 0);
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
      EXPECT_FALSE(fs::exists(out()));
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string packaged = ReadFile(out());
    // The start of the package shows which runtime was chosen, and the ZIP signature right after
    // it shows that the image was taken whole.
    EXPECT_TRUE(packaged.compare(0, c.runtime.size(), c.runtime) == 0);
    EXPECT_EQ(packaged.substr(c.runtime.size(), 4), std::string("PK\x03\x04", 4));
  }
}

TEST_F(PackTest, ExtractRefusesNamesThatClimbOutOfTheTarget) {
  // Info-ZIP keeps "../" in a name when told to store a path that climbs.
  WriteFile(dir_.File("evil/abs.txt"), "abs");
  fs::create_directories(dir_.path() / "evil/inner");
  // zip runs in evil/inner so that ../abs.txt names a file that exists, and the path is recorded
  // as typed.
  RunResult r = RunCommand("cd " + Quote(dir_.File("evil/inner")) + " && zip -q " +
                           Quote(dir_.File("dotdot.zip")) + " ../abs.txt");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Names no archiver here writes on request: absolute, drive letter, backslashes.
  const std::string crafted[] = {"/tmp/lumo-abs.txt", "C:/lumo.txt", "a\\..\\..\\up.txt"};
  std::vector<std::pair<std::string, std::string>> archives = {
      {dir_.File("dotdot.zip"), "../abs.txt"}};
  for (size_t i = 0; i < std::size(crafted); ++i) {
    const std::string path = dir_.File("crafted" + std::to_string(i) + ".zip");
    // fine.txt comes before the bad entry. An extractor that checked names only as it reached them
    // would have written it by then, so its absence shows that the names are checked first.
    WriteFile(path, testing::BuildZip({{"fine.txt", "ok"}, {crafted[i], "x"}}, ""));
    archives.push_back({path, crafted[i]});
  }
  for (const auto& [archive, entry] : archives) {
    // The target is two levels deep, so a name that climbs one level would land in target/, still
    // inside the temporary folder, where the check after the loop looks for it.
    r = RunCommand(kPack + " extract " + Quote(archive) + " " + Quote(dir_.File("target/inner")));
    EXPECT_NE(r.exit_code, 0) << entry;
    EXPECT_NE(r.output.find("Refusing to extract \"" + entry + "\""), std::string::npos)
        << r.output;
    // Nothing is written, not even the harmless entries.
    EXPECT_FALSE(fs::exists(dir_.path() / "target/inner/fine.txt")) << entry;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "target/abs.txt"));
  EXPECT_FALSE(fs::exists("/tmp/lumo-abs.txt"));
}

}  // namespace
}  // namespace lumo
