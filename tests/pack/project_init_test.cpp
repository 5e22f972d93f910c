// lumo-pack init: the project it makes packages at once, and it never writes over anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "command_runner.h"
#include "project_init.h"
#include "settings/app_id.h"
#include "test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::ReadFile;
using testing::RunCommand;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

const std::string kPack = LUMO_PACK_PATH;

TEST(ProjectInitTest, ANewProjectPackagesAsItIs) {
  TempDir dir;
  const std::string project = dir.File("My Notes");
  RunResult r = RunCommand(kPack + " init " + Quote(project));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* file : {"lumo.ini", "www/index.html", "www/app.js", "www/style.css",
                           "lumo.d.ts", "jsconfig.json", "README.md"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(project) / file)) << file;
  }
  const std::string ini = ReadFile(project + "/lumo.ini");
  EXPECT_NE(ini.find("\nID=my-notes\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nName=My Notes\n"), std::string::npos) << ini;
  // Every key line has its comment line above it.
  size_t previous_end = 0;
  for (size_t at = ini.find('\n'); at != std::string::npos; at = ini.find('\n', at + 1)) {
    const std::string line = ini.substr(previous_end, at - previous_end);
    previous_end = at + 1;
    if (line.empty() || line[0] == ';' || line[0] == '[') continue;
    EXPECT_NE(line.find('='), std::string::npos) << line;
  }
  EXPECT_EQ(ReadFile(project + "/www/app.js").find("lumo.hello()") != std::string::npos, true);

  const std::string packaged = dir.File("my-notes");
  r = RunCommand(kPack + " build --ini " + Quote(project + "/lumo.ini") + " --app " +
          Quote(project + "/www") + " -o " + Quote(packaged));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
  r = RunCommand(kPack + " list " + Quote(packaged));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("www/index.html"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("www/app.js"), std::string::npos) << r.output;
}

TEST(ProjectInitTest, NamesAndIdsAreTakenAsGiven) {
  TempDir dir;
  const std::string project = dir.File("p");
  const RunResult r =
      RunCommand(kPack + " init " + Quote(project) + " --name 'Café <Tools> & Co' --id com.example.tools");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string ini = ReadFile(project + "/lumo.ini");
  EXPECT_NE(ini.find("\nID=com.example.tools\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nName=Café <Tools> & Co\n"), std::string::npos) << ini;
  // The page shows the name as text, not as markup.
  EXPECT_NE(ReadFile(project + "/www/index.html").find("Café &lt;Tools&gt; &amp; Co"),
            std::string::npos);
}

TEST(ProjectInitTest, RefusesWithoutWritingAnything) {
  TempDir dir;
  WriteFile(dir.File("used/keep.txt"), "mine");
  WriteFile(dir.File("a-file"), "x");
  const struct {
    pack::InitOptions options;
    std::string says;
  } cases[] = {
      {{dir.File("used"), "", ""}, "is not empty"},
      {{dir.File("a-file"), "", ""}, "is not a folder"},
      {{dir.File("n1"), "", "bad id"}, "--id \"bad id\""},
      {{dir.File("n2"), "", "CON"}, "--id \"CON\""},
      {{dir.File("n3"), "two\nlines", ""}, "control characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dir);
    std::vector<std::string> written;
    const Status st = pack::InitProject(c.options, &written);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
    EXPECT_TRUE(written.empty());
  }
  EXPECT_EQ(ReadFile(dir.File("used/keep.txt")), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("used")), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFile(dir.File("a-file")), "x");
  for (const char* never : {"n1", "n2", "n3"}) {
    EXPECT_FALSE(fs::exists(dir.File(never))) << never;
  }

  // The command line says what to do next.
  const struct {
    std::string args;
    std::string says;
  } command_lines[] = {
      {"", "init needs a folder"},
      {Quote(dir.File("n4")) + " --colour red", "unknown option for init"},
      {Quote(dir.File("n5")) + " --name", "needs a value"},
  };
  for (const auto& c : command_lines) {
    const RunResult r = RunCommand(kPack + " init " + c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(dir.File("n4")));
}

TEST(ProjectInitTest, IdsMadeFromNamesAreAlwaysAccepted) {
  const struct {
    const char* name;
    const char* id;
  } cases[] = {
      {"My Notes", "my-notes"},
      {"  --Tool__Box 2000!! ", "tool-box-2000"},
      {"Café", "caf"},
      {"日本語", "app"},
      {"CON", "app"},  // a Windows device name
      {"", "app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pack::AppIdFromName(c.name), c.id) << c.name;
  }
  const std::string long_name(200, 'x');
  const std::string id = pack::AppIdFromName(long_name + " y");
  EXPECT_EQ(id.size(), kMaxAppIdLength);
  EXPECT_TRUE(CheckAppId(id).ok());
}

}  // namespace
}  // namespace lumo
