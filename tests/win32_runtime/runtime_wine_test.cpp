// The real lumo-runtime.exe under Wine, end to end, over the stand-in WebView2 runtime (the
// loader library built from tests/win32_webview2/standin, packaged as the app's loader entry).
// The stand-in's page replays a page-action script into the runtime and records what the runtime
// answers; the test packages an app, runs it as a user would, and reads the record and what the
// runtime's functions left behind (registry values, files).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "packager.h"
#include "port/os/win32_text.h"
#include "test_support.h"
#include "util/base64.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using os::Narrow;
using os::Widen;

std::string EnvVar(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? Narrow(std::wstring(buffer, n)) : std::string();
}

// Sets environment variables of this process (inherited by the runtime it starts) and restores
// them when it goes.
class ScopedEnvironment {
 public:
  void Set(const std::wstring& name, const std::string& value) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    saved_.push_back({name, n > 0 ? std::optional<std::wstring>(std::wstring(buffer, n))
                                  : std::nullopt});
    SetEnvironmentVariableW(name.c_str(), Widen(value).c_str());
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

struct AppRun {
  DWORD exit_code = STILL_ACTIVE;
  std::vector<json> records;

  std::vector<json> Of(const std::string& kind) const {
    std::vector<json> found;
    for (const json& r : records) {
      if (r.value("kind", "") == kind) found.push_back(r);
    }
    return found;
  }
  // The reply the runtime posted for the request with `uuid`, or an empty object.
  json Reply(const std::string& uuid) const {
    for (const json& r : Of("post-json")) {
      const json reply = json::parse(r.value("json", ""), nullptr, false);
      if (reply.is_object() && reply.value("uuid", "") == uuid) return reply;
    }
    return json::object();
  }
  std::string Dump() const {
    std::string text;
    for (const json& r : records) text += r.dump() + "\n";
    return text;
  }
};

class RuntimeWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    app_id_ = "LumoWineTest" + std::to_string(random() % 1000000000);
    registry_key_ = "Software\\LumoTests\\" + app_id_;
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, Widen(registry_key_).c_str());
    // The runtime's data folder (the loader it wrote, the engine's user data).
    std::error_code ec;
    const std::string local = EnvVar(L"LOCALAPPDATA");
    if (!local.empty()) fs::remove_all(fs::u8path(local) / app_id_, ec);
  }

  // Packages the files (path under the app folder → content) with the stand-in loader.
  std::string Package(const std::map<std::string, std::string>& files,
                      const std::string& more_ini = "") {
    const fs::path www = dir_.path() / "www";
    for (const auto& [name, content] : files) {
      fs::create_directories((www / fs::u8path(name)).parent_path());
      testing::WriteFile((www / fs::u8path(name)).string(), content);
    }
    const std::string ini = dir_.File("lumo.ini");
    testing::WriteFile(ini, "[App]\r\nID=" + app_id_ + "\r\nName=Wine test\r\nDirName=www\r\n" +
                                more_ini);
    pack::BuildOptions options;
    options.ini_path = ini;
    options.app_dir = www.string();
    options.output_path = dir_.File("app.exe");
    options.runtime_path = LUMO_RUNTIME_PATH;
    options.loader_path = LUMO_WEBVIEW2_STANDIN_PATH;
    pack::BuildResult result;
    const Status st = pack::BuildPackage(options, {}, &result);
    EXPECT_TRUE(st.ok()) << st.message();
    return options.output_path;
  }

  // Runs the packaged `exe` with the stand-in replaying `script`; waits for its end (at most
  // `seconds`, then it is ended) and reads the record.
  AppRun Run(const std::string& exe, const std::string& script, int seconds = 60) {
    const std::string script_path = dir_.File("page-actions.txt");
    const std::string record_path = dir_.File("record.jsonl");
    testing::WriteFile(script_path, script);
    std::error_code ec;
    fs::remove(record_path, ec);
    ScopedEnvironment env;
    env.Set(L"LUMO_WEBVIEW2_STANDIN_SCRIPT", script_path);
    env.Set(L"LUMO_WEBVIEW2_STANDIN_RECORD", record_path);

    AppRun run;
    std::wstring command = L"\"" + Widen(exe) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        Widen(dir_.File("")).c_str(), &startup, &process)) {
      ADD_FAILURE() << "cannot start " << exe << ": " << os::Win32ErrorText(GetLastError());
      return run;
    }
    if (WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
      ADD_FAILURE() << "the runtime did not end within " << seconds << " s";
    }
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::ifstream in(fs::u8path(record_path));
    std::string line;
    while (std::getline(in, line)) {
      const json record = json::parse(line, nullptr, false);
      if (!record.is_discarded()) run.records.push_back(record);
    }
    return run;
  }

  testing::TempDir dir_;
  std::string app_id_;
  std::string registry_key_;
};

std::string Body(const json& response) {
  std::vector<uint8_t> body;
  if (!Base64Decode(response.value("body_base64", ""), &body).ok()) return "(not Base64)";
  return std::string(body.begin(), body.end());
}

TEST_F(RuntimeWineTest, APackagedAppServesItsPagesAnswersTheBridgeAndClosesOnRequest) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html><title>Wine</title>"},
                                   {"js/app.js", "console.log('app');"},
                                   {"sub dir/a b.css", "body{}"}});
  testing::WriteFile(dir_.File("beside.txt"), "next to the executable");
  const std::string written = dir_.File("written by the page.txt");
  std::string written_json = json(written).dump();

  const std::string script =
      "request file:///js/app.js\n"
      "request file:///sub%20dir/a%20b.css?v=2\n"
      "request file:///beside.txt\n"
      "request file:///missing.png\n"
      "message-json {\"id\":10001,\"uuid\":\"hello-1\",\"data\":{}}\n"
      "wait-message hello-1\n"
      "message-json {\"id\":13001,\"uuid\":\"reg-1\",\"data\":{\"key\":" +
      json(registry_key_).dump() +
      ",\"name\":\"Greeting\",\"value\":\"h\\u00e9llo\"}}\n"
      "wait-message reg-1\n"
      "message-json {\"id\":13002,\"uuid\":\"reg-2\",\"data\":{\"key\":" +
      json(registry_key_).dump() +
      ",\"name\":\"greeting\"}}\n"
      "wait-message reg-2\n"
      "message-json {\"id\":70003,\"uuid\":\"cmd-1\",\"data\":{\"command\":\"echo hello\"}}\n"
      "wait-message cmd-1\n"
      "message-json {\"id\":30003,\"uuid\":\"file-1\",\"data\":{\"filePath\":" + written_json +
      ",\"contents\":\"line one\\r\\nline two\"}}\n"
      "wait-message file-1\n"
      "message-json {\"id\":50005,\"uuid\":\"args-1\",\"data\":{}}\n"
      "wait-message args-1\n"
      "close-window\n"
      "wait-script onCloseQuery\n"
      "message-json {\"id\":50001,\"uuid\":\"close-1\",\"data\":{}}\n"
      "sleep 5000\n";
  const AppRun run = Run(exe, script);
  ASSERT_FALSE(run.records.empty()) << "the stand-in recorded nothing";
  EXPECT_EQ(run.exit_code, 0u) << run.Dump();
  EXPECT_TRUE(run.Of("timeout").empty() && run.Of("error").empty()) << run.Dump();

  // Pages: the start page and the assets from the archive, a file beside the executable, a
  // missing file.
  std::map<std::string, json> responses;
  for (const char* uri : {"file:///index.html", "file:///js/app.js",
                          "file:///sub%20dir/a%20b.css?v=2", "file:///beside.txt",
                          "file:///missing.png"}) {
    responses[uri] = json::object();
  }
  for (const json& r : run.Of("response")) responses[r.value("uri", "")] = r;
  ASSERT_FALSE(responses["file:///index.html"].empty()) << run.Dump();
  EXPECT_EQ(responses["file:///index.html"].value("status", 0), 200);
  EXPECT_EQ(Body(responses["file:///index.html"]), "<!DOCTYPE html><title>Wine</title>");
  EXPECT_EQ(Body(responses["file:///js/app.js"]), "console.log('app');");
  EXPECT_NE(responses["file:///js/app.js"].value("headers", "").find("application/javascript"),
            std::string::npos)
      << responses["file:///js/app.js"].dump();
  EXPECT_EQ(Body(responses["file:///sub%20dir/a%20b.css?v=2"]), "body{}");
  EXPECT_EQ(Body(responses["file:///beside.txt"]), "next to the executable");
  // A file that is nowhere is left to the engine, which fails it as its own file URL.
  bool left_to_engine = false;
  for (const json& r : run.Of("no-response")) {
    left_to_engine = left_to_engine || r.value("uri", "") == "file:///missing.png";
  }
  EXPECT_TRUE(left_to_engine) << run.Dump();

  // The bridge through the real dispatcher and the real Win32 facilities.
  EXPECT_EQ(run.Reply("hello-1"), json({{"uuid", "hello-1"}, {"success", true}, {"result", "2023.16"}}));
  EXPECT_EQ(run.Reply("reg-1").value("success", false), true) << run.Dump();
  EXPECT_EQ(run.Reply("reg-2").value("result", json()), json("h\u00e9llo")) << run.Dump();
  wchar_t value[64] = {};
  DWORD size = sizeof(value);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, Widen(registry_key_).c_str(), L"Greeting",
                         RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"h\u00e9llo");
  EXPECT_NE(run.Reply("cmd-1").value("result", json("")).get<std::string>().find("hello"),
            std::string::npos)
      << run.Dump();
  // Text files are written as UTF-8 with a byte-order mark, lines ending with CR LF.
  EXPECT_EQ(testing::ReadFile(written), "\xEF\xBB\xBFline one\r\nline two\r\n");
  const json args = run.Reply("args-1").value("result", json());
  ASSERT_TRUE(args.is_array() && args.size() == 1) << run.Dump();
  EXPECT_EQ(fs::u8path(args[0].get<std::string>()).filename(), "app.exe");

  // The close protocol: the close box asks the page, the page's lumo.app.close ends the process.
  bool asked = false;
  for (const json& r : run.Of("script")) {
    asked = asked || r.value("script", "") == "lumo.events.onCloseQuery();";
  }
  EXPECT_TRUE(asked) << run.Dump();
}

}  // namespace
}  // namespace lumo
