// The real lumo-runtime.exe under Wine, end to end, over the stand-in WebView2 runtime (the
// loader library built from tests/port/win32/webview2/standin, packaged as the app's loader entry).
// The stand-in's page replays a page-action script into the runtime and records what the runtime
// answers; the test packages an app, runs it as a user would, and reads the record and what the
// runtime's functions left behind (registry values, files).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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

#include "bridge/bridge_module.h"
#include "build_config.h"
#include "packager.h"
#include "port/os/win32_text.h"
#include "port/win32/runtime/wine_dialogs.h"
#include "startup/localized_messages.h"
#include "startup/packaged_fixture.h"
#include "startup/startup.h"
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
    if (!EnvVar(L"LOCALAPPDATA").empty()) fs::remove_all(DataFolder(), ec);
  }

  // Packages the files (path under the app folder → content) with the stand-in loader.
  std::string Package(const std::map<std::string, std::string>& files,
                      const std::string& more_ini = "", const std::string& installer = "") {
    const fs::path www = dir_.path() / "www";
    for (const auto& [name, content] : files) {
      fs::create_directories((www / fs::u8path(name)).parent_path());
      testing::WriteFile((www / fs::u8path(name)).string(), content);
    }
    const std::string ini = dir_.File("lumo.ini");
    testing::WriteFile(
        ini, "[App]\r\nID=" + app_id_ + "\r\nName=Wine test\r\nDirName=www\r\n" + more_ini);
    pack::BuildOptions options;
    options.ini_path = ini;
    options.app_dir = www.string();
    options.output_path = dir_.File("app.exe");
    options.runtime_path = LUMO_RUNTIME_PATH;
    options.loader_path = LUMO_WEBVIEW2_STANDIN_PATH;
    options.installer_path = installer;
    pack::BuildResult result;
    const Status st = pack::BuildPackage(options, {}, &result);
    EXPECT_TRUE(st.ok()) << st.message();
    return options.output_path;
  }

  // Starts the packaged `exe` with the stand-in replaying `script`; null on failure.
  HANDLE Start(const std::string& exe, const std::string& script) {
    const std::string script_path = dir_.File("page-actions.txt");
    testing::WriteFile(script_path, script);
    std::error_code ec;
    fs::remove(RecordPath(), ec);
    env_.Set("LUMO_WEBVIEW2_STANDIN_SCRIPT", script_path);
    env_.Set("LUMO_WEBVIEW2_STANDIN_RECORD", RecordPath());

    return Launch(exe);
  }

  // Starts `exe` with the command-line `arguments` as they are (already quoted), in the test's
  // folder, with the environment set so far; null on failure.
  HANDLE Launch(const std::string& exe, const std::wstring& arguments = L"") {
    std::wstring command = L"\"" + Widen(exe) + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        Widen(dir_.File("")).c_str(), &startup, &process)) {
      ADD_FAILURE() << "cannot start " << exe << ": " << os::Win32ErrorText(GetLastError());
      return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
  }

  // Waits for the end of `process` (at most `seconds`, then it is ended) and reads the record.
  AppRun Finish(HANDLE process, int seconds = 60) {
    AppRun run;
    if (process == nullptr) return run;
    if (WaitForSingleObject(process, seconds * 1000) != WAIT_OBJECT_0) {
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 5000);
      ADD_FAILURE() << "the runtime did not end within " << seconds << " s";
    }
    GetExitCodeProcess(process, &run.exit_code);
    CloseHandle(process);
    run.records = ReadRecords();
    return run;
  }

  AppRun Run(const std::string& exe, const std::string& script, int seconds = 60) {
    return Finish(Start(exe, script), seconds);
  }

  // A message of the runtime in the language the runtime will choose (this prefix's user locale).
  static std::string Text(MessageIndex index) {
    wchar_t code[16] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, code, 16);
    std::string text;
    if (!GetLocalizedMessage(index, Narrow(code), &text).ok()) {
      GetLocalizedMessage(index, "en", &text);
    }
    return text;
  }

  std::string RecordPath() const { return dir_.File("record.jsonl"); }

  std::vector<json> ReadRecords() const {
    std::vector<json> records;
    std::ifstream in(fs::u8path(RecordPath()));
    std::string line;
    while (std::getline(in, line)) {
      const json record = json::parse(line, nullptr, false);
      if (!record.is_discarded()) records.push_back(record);
    }
    return records;
  }

  // The app's data folder, where start-up writes the loader and the installer.
  fs::path DataFolder() const { return fs::u8path(EnvVar(L"LOCALAPPDATA")) / app_id_; }

  testing::TempDir dir_;
  testing::ScopedEnvironment env_;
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
  // A file named by its absolute path with a drive letter: file:///C:/...
  testing::WriteFile(dir_.File("absolute.txt"), "by its drive path");
  std::string absolute_uri = "file:///" + dir_.File("absolute.txt");
  std::replace(absolute_uri.begin(), absolute_uri.end(), '\\', '/');
  const std::string written = dir_.File("written by the page.txt");
  std::string written_json = json(written).dump();

  const std::string script =
      "request file:///js/app.js\n"
      "request file:///sub%20dir/a%20b.css?v=2\n"
      "request file:///beside.txt\n"
      "request " +
      absolute_uri +
      "\n"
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
      "message-json {\"id\":30003,\"uuid\":\"file-1\",\"data\":{\"filePath\":" +
      written_json +
      ",\"contents\":\"line one\\r\\nline two\"}}\n"
      "wait-message file-1\n"
      "message-json {\"id\":50005,\"uuid\":\"args-1\",\"data\":{}}\n"
      "wait-message args-1\n"
      // A menu bar from the page; Q is the page's key, Alt+F opens the File menu instead.
      "message-json {\"id\":12001,\"uuid\":\"menu-1\",\"data\":{\"items\":" +
      json(R"([{"caption":"&File","id":1,"items":[{"caption":"Open","id":2}]}])").dump() +
      "}}\n"
      "wait-message menu-1\n"
      "key down 81\n"
      "key system-down 70 0x20000001\n"
      "sleep 500\n"
      "end-menu\n"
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
  for (const char* uri :
       {"file:///index.html", "file:///js/app.js", "file:///sub%20dir/a%20b.css?v=2",
        "file:///beside.txt", "file:///missing.png"}) {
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
  EXPECT_EQ(Body(responses[absolute_uri]), "by its drive path") << run.Dump();
  // A file that is nowhere is left to the engine, which fails it as its own file URL.
  bool left_to_engine = false;
  for (const json& r : run.Of("no-response")) {
    left_to_engine = left_to_engine || r.value("uri", "") == "file:///missing.png";
  }
  EXPECT_TRUE(left_to_engine) << run.Dump();

  // The bridge through the real dispatcher and the real Win32 facilities.
  EXPECT_EQ(run.Reply("hello-1"),
            json({{"uuid", "hello-1"}, {"success", true}, {"result", "2023.16"}}));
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

  // Keys pressed in the page: the menu bar's access key is the window's and opens its menu.
  const std::vector<json> keys = run.Of("key");
  ASSERT_EQ(keys.size(), 2u) << run.Dump();
  EXPECT_EQ(keys[0].value("handled", true), false) << run.Dump();
  EXPECT_EQ(keys[1].value("handled", false), true) << run.Dump();
  const std::vector<json> menus = run.Of("menu");
  ASSERT_EQ(menus.size(), 1u) << run.Dump();
  EXPECT_EQ(menus[0].value("menu_mode", false), true) << run.Dump();
  EXPECT_EQ(menus[0].value("popup_open", false), true) << run.Dump();

  // The close protocol: the close box asks the page, the page's lumo.app.close ends the process.
  bool asked = false;
  for (const json& r : run.Of("script")) {
    asked = asked || r.value("script", "").find("lumo.events.onCloseQuery()") != std::string::npos;
  }
  EXPECT_TRUE(asked) << run.Dump();
}

// The clipboard's Unicode text as any program reads it; "(none)" without text.
std::string ClipboardText() {
  std::string text = "(none)";
  if (!OpenClipboard(nullptr)) return "(busy)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = Narrow(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool SetClipboardText(const std::wstring& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (block == nullptr) return false;
  std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  if (!OpenClipboard(nullptr)) return false;
  const bool set = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  CloseClipboard();
  return set;
}

// The file, folder, clipboard and version functions through the real dispatcher, the Win32
// clipboard and file dialog, and the runtime's own version information; the clipboard meets the
// test's own text in both directions, and the open dialog for several files is answered as a
// user typing two names.
TEST_F(RuntimeWineTest, EverydayFunctionsAnswerInThePackagedApplication) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html>"}});
  const std::string work = dir_.File("work") + "\\";
  testing::WriteFile(work + "utf16.txt", std::string("\xFF\xFE\xE9\x00\xAC\x20", 6));
  testing::WriteFile(work + "several\\a.txt", "a");
  testing::WriteFile(work + "several\\b.txt", "b");
  // One byte over the limit, sparse: refused before anything is read.
  testing::WriteFile(work + "huge.bin", "");
  fs::resize_file(fs::u8path(work + "huge.bin"), BridgeModule::kMaxReadFileBytes + 1);
  ASSERT_TRUE(SetClipboardText(L"from the test \u00e9"));

  std::string script = "timeout 30000\n";
  int step = 0;
  std::vector<std::string> uuids;
  const auto call = [&](int32_t id, const json& data) {
    char uuid[16];
    std::snprintf(uuid, sizeof(uuid), "step-%02d", ++step);
    uuids.push_back(uuid);
    script += "message-json " + json{{"id", id}, {"uuid", uuid}, {"data", data}}.dump() +
              "\nwait-message " + uuid + "\n";
  };
  call(15001, json::object());                                                  // 1
  call(15002, {{"text", "from the page \u2713"}});                              // 2
  call(50006, json::object());                                                  // 3
  call(30007, {{"filePath", work + "bin\\a.bin"}, {"base64", "AAEC/w=="}});     // 4
  call(30006, {{"filePath", work + "bin/a.bin"}});                              // 5
  call(30003, {{"filePath", work + "t.txt"}, {"contents", "h\u00e9llo\nworld"}});  // 6
  call(30005, {{"filePath", work + "t.txt"}});                                  // 7
  call(30005, {{"filePath", work + "utf16.txt"}});                              // 8
  call(30005, {{"filePath", work + "missing.txt"}});                            // 9
  call(30006, {{"filePath", work + "huge.bin"}});                               // 10
  call(30008, {{"source", work + "t.txt"}, {"target", work + "copy\\t.txt"}});  // 11
  call(30008, {{"source", work + "t.txt"}, {"target", work + "copy\\t.txt"}});  // 12
  call(30009, {{"source", work + "copy\\t.txt"}, {"target", work + "moved.txt"},
               {"overwrite", true}});                                           // 13
  call(30010, {{"path", work + "moved.txt"}});                                  // 14
  call(40009, {{"dirPath", work + "made\\deep"}});                              // 15
  call(40008, {{"dirPath", work}});                                             // 16
  call(20001, {{"title", "E2E several"},
               {"fileName", work + "several\\a.txt"},
               {"multiple", true}});                                            // 17
  script += "message-json {\"id\":50001,\"uuid\":\"close\",\"data\":{}}\nsleep 5000\n";
  HANDLE process = Start(exe, script);

  // The open dialog: by then the page's copy is on the clipboard, for this program too.
  const wine_test::FoundDialog dialog = wine_test::WaitForDialog("E2E several");
  ASSERT_NE(dialog.window, nullptr) << "no open dialog";
  EXPECT_EQ(ClipboardText(), "from the page \u2713");
  HWND name_box = nullptr;
  for (HWND child : dialog.children) {
    wchar_t type[16] = {};
    GetClassNameW(child, type, 16);
    const int id = GetDlgCtrlID(child);
    if (_wcsicmp(type, L"Edit") == 0 && (id == 0x480 || id == 0x47C)) name_box = child;
  }
  ASSERT_NE(name_box, nullptr) << "the dialog has no file-name box";
  SendMessageW(name_box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\"a.txt\" \"b.txt\""));
  PostMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog.window, IDOK)));
  const AppRun run = Finish(process);
  EXPECT_TRUE(run.Of("timeout").empty() && run.Of("error").empty()) << run.Dump();

  const auto reply = [&](int n) { return run.Reply(uuids[static_cast<size_t>(n - 1)]); };
  const auto ok = [&](int n, const json& result) {
    EXPECT_EQ(reply(n).value("success", false), true) << n << ": " << reply(n);
    EXPECT_EQ(reply(n).value("result", json()), result) << n;
  };
  const auto failed = [&](int n, const std::string& path, const std::string& reason) {
    EXPECT_EQ(reply(n).value("success", true), false) << n << ": " << reply(n);
    const std::string text = reply(n).value("result", "");
    EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << n << ": " << text;
    EXPECT_NE(text.find(reason), std::string::npos) << n << ": " << text;
  };
  ok(1, "from the test \u00e9");
  ok(2, true);
  ok(3, LUMO_VERSION_QUAD);  // the runtime's version information, as the packager left it
  ok(4, true);
  EXPECT_EQ(testing::ReadFile(work + "bin\\a.bin"), std::string("\0\1\2\xFF", 4));
  ok(5, "AAEC/w==");
  ok(6, true);
  ok(7, "h\u00e9llo\r\nworld\r\n");
  ok(8, "\u00e9\u20ac");
  failed(9, work + "missing.txt", "no such file");
  failed(10, work + "huge.bin", "larger than");
  ok(11, true);
  failed(12, work + "copy\\t.txt", "exists");
  ok(13, true);
  EXPECT_FALSE(fs::exists(fs::u8path(work + "copy\\t.txt")));
  const json info = reply(14).value("result", json());
  EXPECT_EQ(info.value("exists", false), true) << info;
  EXPECT_EQ(info.value("size", 0), 18) << info;  // the mark, then two lines ending CR LF
  ok(15, true);
  EXPECT_TRUE(fs::is_directory(fs::u8path(work + "made\\deep")));
  json names = json::array();
  const json listed = reply(16).value("result", json::array());
  for (const json& entry : listed) {
    names.push_back(entry.value("name", "") + (entry.value("isDir", false) ? "\\" : ""));
  }
  EXPECT_EQ(names, json::array({"bin\\", "copy\\", "huge.bin", "made\\", "moved.txt", "several\\",
                                "t.txt", "utf16.txt"}));
  json chosen = reply(17).value("result", json());
  ASSERT_TRUE(chosen.is_array()) << reply(17);
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, json::array({work + "several\\a.txt", work + "several\\b.txt"}));
}

// A second start of the same app ends at once while the first runs; a child instance (the app's ID
// and a page, as a new window starts it) runs beside it with its own page.
TEST_F(RuntimeWineTest, ASecondStartEndsAndAChildInstanceRunsAlongside) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html>"}, {"other.html", "<p>"}});
  const std::string script =
      "on-start file:///index.html\n"
      "wait-message never-posted\n"  // keeps the first instance open until the test closes it
      "on-start file:///other.html\n"
      "message-json {\"id\":50005,\"uuid\":\"child-args\",\"data\":{}}\n"
      "wait-message child-args\n"
      "message-json {\"id\":50001,\"uuid\":\"c\",\"data\":{}}\n";
  HANDLE first = Start(exe, "timeout 60000\n" + script);
  // The first instance is up once its page has loaded.
  bool loaded = false;
  for (int i = 0; i < 300 && !loaded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AppRun now;
    now.records = ReadRecords();
    loaded = !now.Of("navigation-completed").empty();
  }
  ASSERT_TRUE(loaded) << "the first instance never loaded its page";

  HANDLE second = Launch(exe, L"open \"a b.txt\"");
  EXPECT_EQ(WaitForSingleObject(second, 20000), WAIT_OBJECT_0) << "a second start must end";
  DWORD code = 1;
  GetExitCodeProcess(second, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(second);
  // It handed its arguments (its executable first) to the running page.
  const std::string call = "lumo.events.onSecondInstance([";
  const std::string tail = "app.exe\",\"open\",\"a b.txt\"]);";
  bool heard = false;
  for (int i = 0; i < 100 && !heard; ++i) {
    AppRun now;
    now.records = ReadRecords();
    for (const json& r : now.Of("script")) {
      const std::string script = r.value("script", "");
      heard = heard || (script.rfind(call, 0) == 0 && script.size() > tail.size() &&
                        script.compare(script.size() - tail.size(), tail.size(), tail) == 0);
    }
    if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(heard) << "the running page never heard the second start";

  HANDLE child = Launch(exe, Widen(app_id_) + L" file:///other.html");
  EXPECT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0) << "the child closed itself";
  CloseHandle(child);
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the first instance runs on";
  TerminateProcess(first, 0);
  const AppRun run = Finish(first, 10);

  bool child_page = false;
  for (const json& r : run.Of("navigation-completed")) {
    child_page = child_page || r.value("uri", "") == "file:///other.html";
  }
  EXPECT_TRUE(child_page) << run.Dump();
  // getArgs: the executable, then the arguments as the child was given them.
  const json args = run.Reply("child-args").value("result", json());
  ASSERT_TRUE(args.is_array() && args.size() == 3) << run.Dump();
  EXPECT_EQ(args[1], app_id_);
  EXPECT_EQ(args[2], "file:///other.html");
}

// A loader file torn or emptied by an earlier run (a crash while it was written, a full disk)
// would keep the engine from starting for ever: the package's copy replaces it.
TEST_F(RuntimeWineTest, ATornLoaderLeftByAnEarlierRunIsReplaced) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html>"}});
  const std::string loader = testing::ReadFile(LUMO_WEBVIEW2_STANDIN_PATH);
  const fs::path left = DataFolder() / "Win32" / "WebView2LoaderWin32.dll";
  for (const std::string& torn : {loader.substr(0, loader.size() / 2), std::string()}) {
    SCOPED_TRACE(torn.size());
    testing::WriteFile(left.string(), torn);
    const AppRun run = Run(exe, "message-json {\"id\":50001,\"uuid\":\"c\",\"data\":{}}\n");
    EXPECT_EQ(run.exit_code, 0u) << run.Dump();
    EXPECT_FALSE(run.Of("navigation-completed").empty()) << "the page never loaded";
    EXPECT_EQ(testing::ReadFile(left.string()), loader);
  }
}

// LUMO_AUTOMATION=1 opens the browser's remote-debugging port for a WebDriver client to attach
// (LUMO_AUTOMATION_PORT, else 9222); without it the arguments stay the package's own.
TEST_F(RuntimeWineTest, AutomationAddsTheRemoteDebuggingPortToTheBrowserArguments) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html>"}});
  const std::string close = "message-json {\"id\":50001,\"uuid\":\"c\",\"data\":{}}\n";
  const struct {
    const char* automation;
    const char* port;
    const char* added;  // null: nothing added
  } cases[] = {
      {nullptr, nullptr, nullptr},
      {"0", "9333", nullptr},
      {"1", nullptr, " --remote-debugging-port=9222"},
      {"1", "9333", " --remote-debugging-port=9333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.automation ? c.automation : "unset") + " " + (c.port ? c.port : ""));
    env_.Set("LUMO_AUTOMATION", c.automation);  // null: unset
    env_.Set("LUMO_AUTOMATION_PORT", c.port);
    const AppRun run = Run(exe, close);
    EXPECT_EQ(run.exit_code, 0u) << run.Dump();
    const std::vector<json> environment = run.Of("environment");
    ASSERT_EQ(environment.size(), 1u) << run.Dump();
    const std::string arguments = environment[0].value("browser_arguments", "");
    const std::string expected =
        std::string(kDefaultBrowserArguments) + (c.added ? c.added : "");
    EXPECT_EQ(arguments, expected);
  }

  // A port that is no port ends the start before any window, with the reason.
  env_.Set("LUMO_AUTOMATION", "1");
  env_.Set("LUMO_AUTOMATION_PORT", "http");
  const AppRun refused = Run(exe, close);
  EXPECT_EQ(refused.exit_code, 1u) << refused.Dump();
  EXPECT_TRUE(refused.Of("environment").empty()) << refused.Dump();
}

// The password prompt of the application captioned `caption`: a window of that caption with an
// edit box (the main window has the same caption); its edit box, or null after `seconds`.
HWND WaitForPasswordEdit(const std::string& caption, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const wine_test::FoundDialog found = wine_test::FindDialog(caption);
    for (HWND child : found.children) {
      wchar_t name[16] = {};
      GetClassNameW(child, name, 16);
      if (_wcsicmp(name, L"Edit") == 0) return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// A locked application's own child window (a new window its page opens) skips the prompt its
// parent passed; a start with the ID and a page typed by a person is asked for the password.
TEST_F(RuntimeWineTest, OnlyTheApplicationsOwnChildWindowSkipsThePassword) {
  const std::string exe =
      Package({{"index.html", "<!DOCTYPE html>"}, {"other.html", "<p>"}}, "Password=pw\r\n");
  const std::string script =
      "on-start file:///index.html\n"
      "new-window file:///other.html\n"
      "wait-message never-posted\n"  // keeps the first instance open until the test ends it
      "on-start file:///other.html\n"
      "message-json {\"id\":50005,\"uuid\":\"child-args\",\"data\":{}}\n"
      "wait-message child-args\n"
      "message-json {\"id\":50001,\"uuid\":\"c\",\"data\":{}}\n";
  HANDLE first = Start(exe, "timeout 60000\n" + script);
  const HWND edit = WaitForPasswordEdit("Wine test");
  ASSERT_NE(edit, nullptr) << "no password prompt";
  // The prompt takes the password at the change of its text, without Enter.
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"pw"));

  // The child window's process answers its getArgs and closes, with no prompt of its own.
  json args;
  for (int i = 0; i < 300 && !args.is_array(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AppRun now;
    now.records = ReadRecords();
    args = now.Reply("child-args").value("result", json());
  }
  ASSERT_TRUE(args.is_array() && args.size() == 3) << "the child window never ran";
  EXPECT_EQ(args[1], app_id_);
  EXPECT_EQ(args[2], "file:///other.html");

  // A person typing the same arguments meets the prompt.
  HANDLE typed = Launch(exe, Widen(app_id_) + L" file:///other.html");
  ASSERT_NE(typed, nullptr);
  const HWND typed_edit = WaitForPasswordEdit("Wine test");
  EXPECT_NE(typed_edit, nullptr) << "a start with the ID typed by a person must ask";
  if (typed_edit != nullptr) PostMessageW(GetAncestor(typed_edit, GA_ROOT), WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(typed, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(typed, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(typed);

  TerminateProcess(first, 0);
  Finish(first, 10);
}

// ---- The runtime check and its installation ----------------------------------------------

// The stand-in loader reports no runtime until the file `marker_` exists; the stand-in installer
// packaged as the installer entry creates it, writing the arguments it was given.
// The window never traps its user: a close request with no application page to answer it
// closes at once, a dead page loads again, a failed close handler closes, and a web view that
// cannot be created is reported and ends the runtime with status 1.
TEST_F(RuntimeWineTest, TheCloseBoxClosesWhenNoApplicationPageCanAnswer) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html><title>Wine</title>"}});
  const AppRun run = Run(exe,
                         "navigate https://elsewhere.example/\n"
                         "close-window\n"
                         "sleep 5000\n");
  EXPECT_EQ(run.exit_code, 0u) << run.Dump();
  EXPECT_TRUE(run.Of("timeout").empty() && run.Of("error").empty()) << run.Dump();
  for (const json& r : run.Of("script")) {
    EXPECT_EQ(r.value("script", "").find("onCloseQuery"), std::string::npos)
        << "a foreign page was asked: " << run.Dump();
  }
}

TEST_F(RuntimeWineTest, ADeadPageLoadsAgainAndAFailedCloseHandlerStillCloses) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html><title>Wine</title>"}});
  const AppRun run = Run(exe,
                         "process-failed render\n"
                         "wait-loaded file:///index.html\n"
                         "close-window\n"
                         "wait-script onCloseQuery\n"
                         "message-json {\"id\":50001,\"uuid\":\"close-query-failed\","
                         "\"data\":{\"reason\":\"Error: broken\"}}\n"
                         "sleep 5000\n");
  EXPECT_EQ(run.exit_code, 0u) << run.Dump();
  EXPECT_TRUE(run.Of("timeout").empty() && run.Of("error").empty()) << run.Dump();
  size_t index_loads = 0;
  for (const json& r : run.Of("navigation-completed")) {
    if (r.value("uri", "") == "file:///index.html" && r.value("success", false)) ++index_loads;
  }
  EXPECT_EQ(index_loads, 2u) << "the page was not loaded again: " << run.Dump();
}

TEST_F(RuntimeWineTest, AWebViewThatCannotBeCreatedIsReportedAndEndsWithStatusOne) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html>"}});
  env_.Set("LUMO_WEBVIEW2_STANDIN_CONTROLLER_RESULT", "0x80004005");
  HANDLE process = Start(exe, "");
  const wine_test::FoundDialog error = wine_test::WaitForDialog(Text(kMsgErrorCaption));
  ASSERT_NE(error.window, nullptr) << "no error dialog";
  // The localized message, then the engine's error.
  bool says = false;
  for (const std::string& text : error.texts) {
    says = says || (text.rfind(Text(kMsgWebViewFailed), 0) == 0 &&
                    text.find("0x80004005") != std::string::npos);
  }
  EXPECT_TRUE(says) << "the dialog does not give the message and the error";
  PostMessageW(error.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Finish(process, 30).exit_code, 1u);
}

class RuntimeInstallationWineTest : public RuntimeWineTest {
 protected:
  void SetUp() override {
    RuntimeWineTest::SetUp();
    marker_ = dir_.File("runtime-installed.txt");
    env_.Set("LUMO_WEBVIEW2_STANDIN_RUNTIME_MARKER", marker_);
  }

  std::string marker_;
};

TEST_F(RuntimeInstallationWineTest, WithTheInstallerSwitchedOffItSaysTheRuntimeIsNeeded) {
  const std::string exe = Package({{"index.html", "<!DOCTYPE html>"}}, "EdgeInstaller=0\r\n");
  HANDLE process = Start(exe, "");
  const wine_test::FoundDialog dialog = wine_test::WaitForDialog(Text(kMsgErrorCaption));
  ASSERT_NE(dialog.window, nullptr) << "no error dialog";
  EXPECT_TRUE(wine_test::Says(dialog, Text(kMsgRuntimeRequired)));
  PostMessageW(dialog.window, WM_CLOSE, 0, 0);
  const AppRun run = Finish(process, 30);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.Of("navigate").empty()) << "no page may load without the runtime";
}

TEST_F(RuntimeInstallationWineTest, AnAcceptedInstallationRunsTheInstallerAndStartsAgain) {
  const std::string exe =
      Package({{"index.html", "<!DOCTYPE html>"}}, "", LUMO_STANDIN_INSTALLER_PATH);
  // The page of the restarted runtime closes the app at once.
  HANDLE process = Start(exe, "message-json {\"id\":50001,\"uuid\":\"c\",\"data\":{}}\n");
  const wine_test::FoundDialog question = wine_test::WaitForDialog(Text(kMsgConfirmCaption));
  ASSERT_NE(question.window, nullptr) << "no confirmation";
  EXPECT_TRUE(wine_test::Says(question, Text(kMsgRuntimeInstallQuestion)));
  ASSERT_TRUE(wine_test::PressButton(question, Text(kMsgAcceptButton)));

  // The first runtime ends after starting the second, which loads the page and closes.
  const AppRun first = Finish(process, 60);
  EXPECT_EQ(first.exit_code, 0u);
  std::vector<json> closed;
  for (int i = 0; i < 300 && closed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AppRun later;
    later.records = ReadRecords();
    closed = later.Of("closed");
  }
  ASSERT_FALSE(closed.empty()) << "the restarted runtime never showed its page and closed";

  // The installer ran with its arguments and was deleted afterwards.
  const std::string installed = testing::ReadFile(marker_);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(installed.data()),
                         installed.size() / sizeof(wchar_t)),
            L"/silent /install");
  EXPECT_FALSE(fs::exists(DataFolder() / "WebView2Installer.exe"));
  EXPECT_TRUE(fs::exists(DataFolder())) << "the data folder stays";
}

TEST_F(RuntimeInstallationWineTest, ADeclinedInstallationDeletesTheDataFolder) {
  const std::string exe =
      Package({{"index.html", "<!DOCTYPE html>"}}, "", LUMO_STANDIN_INSTALLER_PATH);
  HANDLE process = Start(exe, "");
  const wine_test::FoundDialog question = wine_test::WaitForDialog(Text(kMsgConfirmCaption));
  ASSERT_NE(question.window, nullptr) << "no confirmation";
  ASSERT_TRUE(wine_test::PressButton(question, Text(kMsgCancelButton)));

  const wine_test::FoundDialog error = wine_test::WaitForDialog(Text(kMsgErrorCaption));
  ASSERT_NE(error.window, nullptr) << "no error dialog after the refusal";
  EXPECT_TRUE(wine_test::Says(error, Text(kMsgCannotContinue)));
  EXPECT_FALSE(fs::exists(DataFolder())) << "the data folder goes before the message";
  PostMessageW(error.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Finish(process, 30).exit_code, 0u);
  EXPECT_FALSE(fs::exists(marker_)) << "the installer must not run";
}

// The ID names the data folder, which a declined installation deletes. A package made by other
// means than lumo-pack may carry any ID: the runtime refuses one that is no plain folder name
// before it makes or deletes anything, even with no browser runtime installed.
TEST_F(RuntimeInstallationWineTest, AHostileIdIsRefusedAndNothingIsDeleted) {
  const fs::path local = fs::u8path(EnvVar(L"LOCALAPPDATA"));
  ASSERT_FALSE(local.empty());
  const fs::path kept[] = {local / "lumo-keep.txt", local.parent_path() / "lumo-keep.txt"};
  for (const fs::path& file : kept) testing::WriteFile(file.string(), "kept");
  const std::string loader = testing::ReadFile(LUMO_WEBVIEW2_STANDIN_PATH);
  int n = 0;
  for (const std::string id : {"..", ".", "a\\..\\..", "x/../..", "C:"}) {
    SCOPED_TRACE(id);
    const std::string exe = testing::MakePackagedExe(
        dir_, "hostile" + std::to_string(n++) + ".exe",
        {{"lumo.ini", "[App]\r\nID=" + id + "\r\nName=Hostile\r\nDirName=www\r\n"},
         {"www/index.html", "<!DOCTYPE html>"},
         {"WebView2LoaderWin32.dll", loader}},
        ArchivePassword(), LUMO_RUNTIME_PATH);
    HANDLE process = Start(exe, "");
    const wine_test::FoundDialog error = wine_test::WaitForDialog(Text(kMsgErrorCaption));
    ASSERT_NE(error.window, nullptr) << "no error dialog";
    EXPECT_TRUE(wine_test::Says(error, Text(kMsgInvalidAppId)));
    PostMessageW(error.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(process, 30).exit_code, 1u);
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  }
  for (const fs::path& file : kept) fs::remove(file);
}

}  // namespace
}  // namespace lumo
