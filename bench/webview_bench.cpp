// Web view comparisons in the real engine (needs an X display; bench/run
// starts Xvfb when there is none):
//
// - bridge: calls per second of lumo.hello() inside a packaged app's page,
//   one at a time and with 100 in flight, against the engine's floor: the
//   same calls from a bare page whose tiny promise wrapper posts the same
//   message shape through window.chrome.webview, answered at once by a host
//   on the engine objects used directly. The difference is our dispatcher and
//   the bridge script. Then, in one packaged page, the time per call with
//   10,000 calls started at once against the same calls with 100 in flight.
// - load: navigation start to the load event of a page with 500 assets
//   (20 MB of scripts, style sheets and images) served from the packaged
//   archive, against the same files unpacked and served through WebKit's
//   custom-scheme API by scheme_floor (nothing of Lumo), and against them
//   loaded through WebKit's own file: URLs by the engine objects without a
//   resource filter. Then the same site packaged with --compress against it
//   packaged stored: the cost of inflating entries as they are served.
// - files: lumo.files.readTextFile and readBinaryFile of a 50 MB file inside a
//   packaged app's page, against the engine's floor for moving the same bytes
//   as one message: a bare page whose host reads the same file (and, for the
//   binary read, encodes it as Base64) and posts it as the reply. Then the
//   other way: lumo.files.writeTextFile of 50 MB of text and
//   lumo.base64.decodeToFile of Base64 text for 50 MB, against a bare host
//   that receives the same message and writes the same bytes.
//
// Every figure is measured by the page itself (performance.now() and the
// navigation timing) and reported in document.title as "result ...". The
// packaged runtime shows the title in its window (DynamicAppTitle=1), read
// with xdotool; the engine side is this program run as a child
// (`webview_bench --engine-page URL`), which prints the title on stdout.
// Each run is a fresh process, so that no run sees another's memory cache.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "bridge/page_script.h"
#include "util/base64.h"
#include "port/gtk/gtk_support.h"
#include "port/gtk/webkit_engine.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace lumo::bench {
namespace {

// ---- Page side ------------------------------------------------------------------------------

// Sequential calls, then calls with this many in flight, each pass repeated;
// the page reports the median of the passes.
constexpr int kSequentialCalls = 1000;
constexpr int kParallelCalls = 3000;
constexpr int kInFlight = 100;
constexpr int kPasses = 3;
constexpr int kBridgeRounds = 20;  // processes per side, alternating; the median is kept
// Calls with many in flight against calls with few, in one page: passes of each in turn.
constexpr int kManyInFlight = 10000;
constexpr int kInFlightPasses = 10;
constexpr int kLoadRuns = 10;  // after one warm-up run per side

// The call loops' shared pieces: check(v) refuses any answer but lumo.hello's, and
// callsInFlight(total, inFlight) makes `total` calls of hello() keeping `inFlight` of them
// under way and resolves with the milliseconds they took.
constexpr char kCallLoopHelpers[] = R"JS(
  function check(v) { if (v !== '2023.16') throw new Error('unexpected answer ' + v); }
  function callsInFlight(total, inFlight) {
    return new Promise(function (done, fail) {
      var started = 0, finished = 0, t0 = performance.now();
      function one() {
        started++;
        hello().then(function (v) {
          check(v);
          finished++;
          if (started < total) one();
          else if (finished === total) done(performance.now() - t0);
        }).catch(fail);
      }
      for (var k = 0; k < inFlight; k++) one();
    });
  }
)JS";

// The benchmark loop, shared by both pages; `hello()` is the only difference.
std::string BridgeLoopScript() {
  std::ostringstream s;
  s << R"JS(
(function () {
  var SEQUENTIAL = )JS" << kSequentialCalls << R"JS(, PARALLEL = )JS" << kParallelCalls
    << R"JS(, IN_FLIGHT = )JS" << kInFlight << R"JS(, PASSES = )JS" << kPasses << ";\n"
    << kCallLoopHelpers << R"JS(
  async function sequential() {
    var t0 = performance.now();
    for (var i = 0; i < SEQUENTIAL; i++) check(await hello());
    return SEQUENTIAL * 1000 / (performance.now() - t0);
  }
  function parallel() {
    return callsInFlight(PARALLEL, IN_FLIGHT).then(function (ms) { return PARALLEL * 1000 / ms; });
  }
  function median(v) { v.sort(function (a, b) { return a - b; }); return v[v.length >> 1]; }
  async function run() {
    try {
      for (var w = 0; w < 200; w++) check(await hello());
      var seq = [], par = [];
      for (var p = 0; p < PASSES; p++) { seq.push(await sequential()); par.push(await parallel()); }
      document.title = 'result ' + median(seq).toFixed(1) + ' ' + median(par).toFixed(1);
    } catch (e) {
      document.title = 'result error ' + e;
    }
  }
  window.addEventListener('load', function () { setTimeout(run, 100); });
})();
)JS";
  return s.str();
}

// Per-call time of kManyInFlight calls started at once against the same number of calls with
// kInFlight in flight, in passes of each in turn; the page reports "result MANY FEW" (the
// medians, ms per call) followed by the lowest and highest of each.
std::string InFlightLoopScript() {
  std::ostringstream s;
  s << "(function () {\n  var CALLS = " << kManyInFlight << ", FEW = " << kInFlight
    << ", PASSES = " << kInFlightPasses << ";\n"
    << kCallLoopHelpers << R"JS(
  function pass(inFlight) {
    return callsInFlight(CALLS, inFlight).then(function (ms) { return ms / CALLS; });
  }
  function sorted(v) { return v.slice().sort(function (a, b) { return a - b; }); }
  async function run() {
    try {
      await pass(FEW);
      await pass(CALLS);
      var many = [], few = [];
      for (var p = 0; p < PASSES; p++) { many.push(await pass(CALLS)); few.push(await pass(FEW)); }
      var m = sorted(many), f = sorted(few), mid = PASSES >> 1;
      document.title = 'result ' + [m[mid], f[mid], m[0], m[PASSES - 1], f[0], f[PASSES - 1]]
          .map(function (x) { return x.toFixed(4); }).join(' ');
    } catch (e) {
      document.title = 'result error ' + e;
    }
  }
  window.addEventListener('load', function () { setTimeout(run, 100); });
})();
)JS";
  return s.str();
}

// The bare page's wrapper: one listener, pending calls by uuid, the bridge's message shape. The
// uuid has the bridge's length so that the messages are the same size.
constexpr char kFloorWrapper[] = R"JS(
var pending = new Map(), counter = 0;
window.chrome.webview.addEventListener('message', function (event) {
  var reply = event.data, entry = reply && pending.get(reply.uuid);
  if (!entry) return;
  pending.delete(reply.uuid);
  if (reply.success) entry[0](reply.result); else entry[1](reply.result);
});
function call(id, data) {
  var uuid = String(++counter).padStart(36, '0');
  return new Promise(function (resolve, reject) {
    pending.set(uuid, [resolve, reject]);
    window.chrome.webview.postMessage({ id: id, uuid: uuid, data: data });
  });
}
function hello() { return call(10001, {}); }
)JS";

constexpr char kBridgeWrapper[] = "function hello() { return window.lumo.hello(); }\n";

// ---- Reading large files --------------------------------------------------------------------

constexpr size_t kLargeFileBytes = 50'000'000;
constexpr int kFilePasses = 3;  // per page, after one warm-up read of each kind
constexpr int kFileRounds = 10;  // processes per side, alternating; the median is kept
constexpr int kReadTextId = 30005;
constexpr int kReadBinaryId = 30006;

// The large-payload pages' timing loop: `setup` defines first() and second(), two async
// operations that check their own answers; the page does one warm-up of each, then kFilePasses
// passes of both in turn, and reports the medians in ms as "result FIRST SECOND".
std::string TimedPairScript(const std::string& setup) {
  std::ostringstream s;
  s << "(function () {\n" << setup << "\n  var PASSES = " << kFilePasses << ";\n"
    << R"JS(
  async function timed(operation) {
    var t0 = performance.now();
    await operation();
    return performance.now() - t0;
  }
  function median(v) { v.sort(function (a, b) { return a - b; }); return v[v.length >> 1]; }
  async function run() {
    try {
      await timed(first);
      await timed(second);
      var a = [], b = [];
      for (var p = 0; p < PASSES; p++) {
        a.push(await timed(first));
        b.push(await timed(second));
      }
      document.title = 'result ' + median(a).toFixed(1) + ' ' + median(b).toFixed(1);
    } catch (e) {
      document.title = 'result error ' + e;
    }
  }
  window.addEventListener('load', function () { setTimeout(run, 100); });
})();
)JS";
  return s.str();
}

// Times readText(path) and readBinary(path) in the page, as "result TEXT BINARY". The answers'
// lengths are checked, so that nothing is timed short.
std::string FileLoopScript(const std::string& text_path, const std::string& binary_path) {
  const nlohmann::json text = text_path, binary = binary_path;
  std::ostringstream s;
  s << "  var TEXT = " << text.dump() << ", BINARY = " << binary.dump()
    << ", BYTES = " << kLargeFileBytes << ";\n"
    << R"JS(
  var BASE64 = 4 * Math.ceil(BYTES / 3);
  function expectLength(answer, length) {
    if (typeof answer !== 'string' || answer.length !== length) {
      throw new Error('unexpected answer of ' + (answer && answer.length) + ' characters');
    }
  }
  async function first() { expectLength(await readText(TEXT), BYTES); }
  async function second() { expectLength(await readBinary(BINARY), BASE64); })JS";
  return TimedPairScript(s.str());
}

constexpr char kFileBridgeWrapper[] = R"JS(
function readText(filePath) { return window.lumo.files.readTextFile({ filePath: filePath }); }
function readBinary(filePath) { return window.lumo.files.readBinaryFile({ filePath: filePath }); }
)JS";

// ---- Writing large files --------------------------------------------------------------------

constexpr int kWriteTextId = 30003;
constexpr int kDecodeToFileId = 90001;

// Times writeText(path, text) of kLargeFileBytes characters and decode(path, base64) of Base64
// text for about as many bytes, as "result TEXT DECODE". Every answer must be true.
std::string WriteLoopScript(const std::string& text_path, const std::string& binary_path) {
  const nlohmann::json text = text_path, binary = binary_path;
  std::ostringstream s;
  s << "  var TEXT = " << text.dump() << ", BINARY = " << binary.dump()
    << ", BYTES = " << kLargeFileBytes << ";\n"
    << R"JS(
  var contents = 'abcdefghij'.repeat(BYTES / 10);
  var encoded = 'QUJD'.repeat(Math.ceil(BYTES / 3));  // "ABC" again and again
  function expectTrue(answer) { if (answer !== true) throw new Error('unexpected answer ' + answer); }
  async function first() { expectTrue(await writeText(TEXT, contents)); }
  async function second() { expectTrue(await decode(BINARY, encoded)); })JS";
  return TimedPairScript(s.str());
}

constexpr char kWriteBridgeWrapper[] = R"JS(
function writeText(p, c) { return window.lumo.files.writeTextFile({ filePath: p, contents: c }); }
function decode(p, c) { return window.lumo.base64.decodeToFile({ filePath: p, contents: c }); }
)JS";

// The bare page's reads and writes: the floor wrapper's calls, answered by the engine child's
// host.
std::string FileFloorWrapper() {
  return std::string(kFloorWrapper) + "function readText(p) { return call(" +
         std::to_string(kReadTextId) + ", { filePath: p }); }\nfunction readBinary(p) { return call(" +
         std::to_string(kReadBinaryId) + ", { filePath: p }); }\nfunction writeText(p, c) { return call(" +
         std::to_string(kWriteTextId) + ", { filePath: p, contents: c }); }\nfunction decode(p, c) { return call(" +
         std::to_string(kDecodeToFileId) + ", { filePath: p, contents: c }); }\n";
}

// Reports navigation start to the load event, and how many assets failed.
constexpr char kLoadProbe[] = R"JS(
var failed = 0;
window.addEventListener('error', function () { failed++; }, true);
window.addEventListener('load', function () {
  setTimeout(function () {
    var n = performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
    var ms = n ? n.loadEventStart - n.startTime
               : performance.timing.loadEventStart - performance.timing.navigationStart;
    document.title = 'result ' + ms.toFixed(1) + ' ' + failed + ' ' + (window.loadedScripts | 0);
  }, 0);
});
)JS";

struct Site {
  int files = 0;
  uint64_t bytes = 0;
};

// Filler text of about `size` bytes made of identifiers, as minified code looks.
std::string Words(uint64_t seed, size_t size) {
  static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "value", "index", "render",
                                 "state", "item",  "node",  "props", "event", "count", "style"};
  std::string text;
  uint64_t x = seed;
  while (text.size() < size) {
    x = SplitMix64(x);
    text += kWords[x % 14];
    text += std::to_string(x % 997);
    text += (x >> 20) % 7 == 0 ? "\n" : " ";
  }
  return text;
}

// A 24-bit BMP of w x h pixels, a gradient with noise (as photographs do, it
// barely compresses).
std::string Bitmap(uint64_t seed, int w, int h) {
  const int stride = (w * 3 + 3) & ~3;
  const uint32_t data = static_cast<uint32_t>(stride * h);
  std::string b(54 + data, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  put32(34, data);
  uint64_t x = seed;
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w * 3; ++i) {
      x = SplitMix64(x);
      b[54 + y * stride + i] = static_cast<char>((i + y) / 2 + (x & 63));
    }
  }
  return b;
}

// 200 scripts (~20 KB), 150 style sheets (~16 KB), 150 bitmaps (~90 KB):
// 500 assets, about 20 MB, referenced by index.html.
Site MakeSite(const fs::path& dir) {
  Site site;
  std::string head, body;
  auto add = [&](const fs::path& relative, const std::string& content) {
    WriteFile(dir / relative, content);
    site.files++;
    site.bytes += content.size();
  };
  for (int i = 0; i < 200; ++i) {
    const std::string name = "js/module" + std::to_string(i) + ".js";
    add(name, "window.loadedScripts = (window.loadedScripts | 0) + 1;\nvar text" +
                  std::to_string(i) + " = `" + Words(i, 20000) + "`;\n");
    head += "<script src=\"" + name + "\"></script>\n";
  }
  for (int i = 0; i < 150; ++i) {
    const std::string name = "css/sheet" + std::to_string(i) + ".css";
    std::string css;
    uint64_t x = 1000 + i;
    for (int r = 0; css.size() < 16000; ++r) {
      x = SplitMix64(x);
      char rule[160];
      std::snprintf(rule, sizeof(rule),
                    ".c%d-%d { color: #%06x; margin: %dpx; padding: %dpx %dpx; }\n", i, r,
                    static_cast<unsigned>(x & 0xffffff), static_cast<int>(x >> 40 & 15),
                    static_cast<int>(x >> 44 & 7), static_cast<int>(x >> 48 & 7));
      css += rule;
    }
    add(name, css);
    head += "<link rel=\"stylesheet\" href=\"" + name + "\">\n";
  }
  for (int i = 0; i < 150; ++i) {
    const std::string name = "img/picture" + std::to_string(i) + ".bmp";
    add(name, Bitmap(5000 + i, 172, 172));
    body += "<img src=\"" + name + "\" width=\"32\" height=\"32\">\n";
  }
  const std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<script>" +
                           std::string(kLoadProbe) + "</script>\n" + head + "</head><body>\n" +
                           body + "</body></html>\n";
  WriteFile(dir / "index.html", html);
  site.bytes += html.size();
  return site;
}

// ---- Processes ------------------------------------------------------------------------------

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The "result ..." title of a page shown by this program's engine child.
// With `bridge_script`, the page also gets the runtime's bridge script at
// document start, as the runtime adds it.
std::string EngineTitle(const std::string& url, const fs::path& data, bool bridge_script = false) {
  return Shell("WEBVIEW2_USER_DATA_FOLDER=" + Quote(data.string()) + " timeout 120 " +
               Quote(SelfPath()) + (bridge_script ? " --engine-page-bridge " : " --engine-page ") +
               Quote(url));
}

// Starts the packaged `app` and waits for its window title to read "result ...".
std::string PackagedTitle(const fs::path& app, const fs::path& home) {
  fs::create_directories(home / "run");
  chmod((home / "run").c_str(), 0700);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string title;
  const auto end = Clock::now() + 120s;
  while (Clock::now() < end) {
    const std::string id =
        Shell("xdotool search --onlyvisible --name '^result ' 2>/dev/null | head -n 1");
    if (!id.empty()) {
      title = Shell("xdotool getwindowname " + id + " 2>/dev/null");
      if (title.rfind("result ", 0) == 0) break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return "";  // ended early
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return title;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return title;
}

// The numbers after "result "; empty for an error or a missing title.
std::vector<double> Figures(const std::string& title) {
  std::vector<double> v;
  if (title.rfind("result ", 0) != 0 || title.find("error") != std::string::npos) return v;
  std::istringstream in(title.substr(7));
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

// ---- Comparisons ----------------------------------------------------------------------------

// Two figures per page from each side, over `rounds` processes per side in turn, so that a slow
// phase of the machine touches both. `between` runs after each round (pages that are no row).
// Empty when every round gave its figures, else what went wrong.
struct TwoFigures {
  std::vector<double> floor[2], ours[2];
};
std::string AlternatingRounds(const char* what, int rounds,
                              const std::function<std::string()>& floor_title,
                              const std::function<std::string()>& app_title,
                              const std::function<void()>& between, TwoFigures* figures) {
  for (int round = 0; round < rounds; ++round) {
    const std::string floor_text = floor_title(), app_text = app_title();
    std::fprintf(stderr, "%s round %d: floor page '%s', packaged page '%s'\n", what, round,
                 floor_text.c_str(), app_text.c_str());
    if (between) between();
    const std::vector<double> floor = Figures(floor_text), ours = Figures(app_text);
    if (floor.size() != 2 || ours.size() != 2) {
      return "no result (floor: '" + floor_text + "', app: '" + app_text + "')";
    }
    for (int i = 0; i < 2; ++i) {
      figures->floor[i].push_back(floor[i]);
      figures->ours[i].push_back(ours[i]);
    }
  }
  return "";
}

// "median (lowest-highest)" of `v`, for the progress lines.
std::string Spread(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof(text), "%.0f (%.0f-%.0f)", Median(v), v.front(), v.back());
  return text;
}

void BridgeComparison(const fs::path& work) {
  const std::string seq_name = "bridge sequential";
  const std::string par_name = "bridge 100 in flight";
  const std::string ref_name = "engine floor";

  const fs::path floor_page = work / "floor" / "index.html";
  WriteFile(floor_page, "<!DOCTYPE html><html><head><script>" + std::string(kFloorWrapper) +
                            BridgeLoopScript() + "</script></head><body></body></html>\n");
  WriteFile(work / "bridge" / "www" / "index.html",
            "<!DOCTYPE html><html><head><script>" + std::string(kBridgeWrapper) +
                BridgeLoopScript() + "</script></head><body></body></html>\n");
  // Not a row: the bridge script's page over the bare host, which tells the
  // page side's share of the difference from the dispatcher's.
  const fs::path script_page = work / "script" / "index.html";
  WriteFile(script_page, "<!DOCTYPE html><html><head><script>" + std::string(kBridgeWrapper) +
                             BridgeLoopScript() + "</script></head><body></body></html>\n");
  const fs::path app = work / "bridge" / "app";
  Package(work / "bridge" / "www", "bench-bridge", app, "DynamicAppTitle=1\n");

  // The bare page is served through the app scheme too (its disk fallback),
  // so that both pages are documents of the same kind of origin.
  std::vector<double> script_seq, script_par;
  TwoFigures figures;
  const std::string failure = AlternatingRounds(
      "bridge", kBridgeRounds,
      [&] { return EngineTitle("lumo://" + floor_page.string(), work / "floor-data"); },
      [&] { return PackagedTitle(app, work / "bridge" / "home"); },
      [&] {
        const std::string title =
            EngineTitle("lumo://" + script_page.string(), work / "floor-data", true);
        std::fprintf(stderr, "  the bridge script over the bare host: '%s'\n", title.c_str());
        if (const std::vector<double> v = Figures(title); v.size() == 2) {
          script_seq.push_back(v[0]);
          script_par.push_back(v[1]);
        }
      },
      &figures);
  if (!failure.empty()) {
    EmitError(seq_name, ref_name, ">=0.95x", failure);
    EmitError(par_name, ref_name, ">=0.95x", failure);
    return;
  }
  const std::vector<double> ours = {Median(figures.ours[0]), Median(figures.ours[1])};
  const std::vector<double> floor = {Median(figures.floor[0]), Median(figures.floor[1])};
  std::fprintf(stderr,
               "bridge, calls/s, median (lowest-highest) of %d rounds:\n"
               "  sequential:   packaged %s, floor %s, bridge script over the bare host %s\n"
               "  100 in flight: packaged %s, floor %s, bridge script over the bare host %s\n",
               kBridgeRounds, Spread(figures.ours[0]).c_str(), Spread(figures.floor[0]).c_str(),
               Spread(script_seq).c_str(), Spread(figures.ours[1]).c_str(),
               Spread(figures.floor[1]).c_str(), Spread(script_par).c_str());
  EmitRow({seq_name, ours[0], floor[0], ref_name, "calls/s", Better::kHigher, 0.95});
  EmitRow({par_name, ours[1], floor[1], ref_name, "calls/s", Better::kHigher, 0.95});
}

// Many calls in flight at once cost each call no more than a few do: the page script's
// pending table and the host's dispatch stay linear.
void InFlightComparison(const fs::path& work) {
  const std::string name = "bridge 10k in flight";
  const std::string ref_name = "100 in flight";
  WriteFile(work / "inflight" / "www" / "index.html",
            "<!DOCTYPE html><html><head><script>" + std::string(kBridgeWrapper) +
                InFlightLoopScript() + "</script></head><body></body></html>\n");
  const fs::path app = work / "inflight" / "app";
  Package(work / "inflight" / "www", "bench-inflight", app, "DynamicAppTitle=1\n");
  const std::string title = PackagedTitle(app, work / "inflight" / "home");
  std::fprintf(stderr, "bridge in flight: '%s'\n", title.c_str());
  const std::vector<double> v = Figures(title);
  if (v.size() != 6) {
    EmitError(name, ref_name, "<=1.2x", "no result ('" + title + "')");
    return;
  }
  std::fprintf(stderr,
               "bridge in flight, ms per call, median (lowest-highest) of %d passes each: "
               "%d at once %.4f (%.4f-%.4f), %d in flight %.4f (%.4f-%.4f)\n",
               kInFlightPasses, kManyInFlight, v[0], v[2], v[3], kInFlight, v[1], v[4], v[5]);
  EmitRow({name, v[0], v[1], ref_name, "ms/call", Better::kLower, 1.2});
}

// The "result ..." title of the page at `folder`/index.html served by the scheme floor.
std::string SchemeFloorTitle(const fs::path& folder, const fs::path& data) {
  return Shell("timeout 120 " + Quote(LUMO_SCHEME_FLOOR_PATH) + " " + Quote(folder.string()) +
               " " + Quote(data.string()));
}

void LoadComparison(const fs::path& work) {
  const std::string name = "page load, 500 assets (20 MB)";
  const std::string ref_name = "file:// native";
  const std::string floor_name = "page load vs scheme floor";
  const std::string floor_ref = "scheme floor";
  const fs::path www = work / "load" / "www";
  const Site site = MakeSite(www);
  std::fprintf(stderr, "load: %d files, %.1f MB\n", site.files, site.bytes / 1e6);
  const fs::path app = work / "load" / "app";
  Package(www, "bench-load", app, "DynamicAppTitle=1\n");

  // Besides the two sides, the engine child loads the unpacked files through
  // the app scheme (no resource filter: the scheme's own disk fallback). That
  // is not a row, but it tells the cost of the scheme from that of the archive.
  std::vector<double> ours, native, scheme, floor;
  std::string failure;
  // A usable result: a time, no asset failed, all 200 scripts ran.
  auto usable = [](const std::vector<double>& v) {
    return v.size() == 3 && v[1] == 0 && v[2] == 200;
  };
  // Alternating sides, so that a slow phase of the machine touches both.
  for (int run = 0; run <= kLoadRuns && failure.empty(); ++run) {
    const std::string native_title =
        EngineTitle("file://" + (www / "index.html").string(), work / "load" / "native-data");
    const std::string scheme_title =
        EngineTitle("lumo://" + (www / "index.html").string(), work / "load" / "native-data");
    const std::string floor_title = SchemeFloorTitle(www, work / "load" / "floor-data");
    const std::string app_title = PackagedTitle(app, work / "load" / "home");
    std::fprintf(stderr,
                 "load run %d: native '%s', scheme floor '%s', app scheme from disk '%s', "
                 "archive '%s'\n",
                 run, native_title.c_str(), floor_title.c_str(), scheme_title.c_str(),
                 app_title.c_str());
    const std::vector<double> n = Figures(native_title), a = Figures(app_title),
                              d = Figures(scheme_title), f = Figures(floor_title);
    if (!usable(n) || !usable(a) || !usable(f)) {
      failure = "no result or failed assets (native: '" + native_title + "', scheme floor: '" +
                floor_title + "', archive: '" + app_title + "')";
    } else if (run > 0) {  // run 0 warms the file cache and the engine's own files
      native.push_back(n[0]);
      floor.push_back(f[0]);
      ours.push_back(a[0]);
      if (usable(d)) scheme.push_back(d[0]);
    }
  }
  if (!failure.empty()) {
    EmitError(floor_name, floor_ref, "<=1.05x", failure);
    EmitError(name, ref_name, "<=1.1x", failure);
    return;
  }
  std::fprintf(stderr,
               "load, ms, median (lowest-highest) of %d rounds: archive %s, scheme floor %s, "
               "native file: %s, app scheme from disk %s\n",
               kLoadRuns, Spread(ours).c_str(), Spread(floor).c_str(), Spread(native).c_str(),
               Spread(scheme).c_str());
  EmitRow({floor_name, Median(ours), Median(floor), floor_ref, "ms", Better::kLower, 1.05});
  EmitRow({name, Median(ours), Median(native), ref_name, "ms", Better::kLower, 1.1});
}

// The same 500-asset site packaged with --compress against packaged stored: what inflating the
// scripts, style sheets and pages costs the page load. Each round loads both, in turn.
void CompressedLoadComparison(const fs::path& work) {
  const std::string name = "page load compressed vs stored";
  const std::string ref_name = "stored";
  const fs::path www = work / "load-compressed" / "www";
  MakeSite(www);
  const fs::path stored = work / "load-compressed" / "stored";
  const fs::path compressed = work / "load-compressed" / "compressed";
  Package(www, "bench-load-stored", stored, "DynamicAppTitle=1\n");
  Package(www, "bench-load-compressed", compressed, "DynamicAppTitle=1\n", "--compress");
  std::fprintf(stderr, "load compressed: packages of %.1f MB stored, %.1f MB compressed\n",
               fs::file_size(stored) / 1e6, fs::file_size(compressed) / 1e6);
  std::vector<double> stored_ms, compressed_ms;
  for (int run = 0; run <= kLoadRuns; ++run) {  // run 0 warms the file cache
    const std::string stored_title = PackagedTitle(stored, work / "load-compressed" / "home-s");
    const std::string compressed_title =
        PackagedTitle(compressed, work / "load-compressed" / "home-c");
    std::fprintf(stderr, "load compressed run %d: stored '%s', compressed '%s'\n", run,
                 stored_title.c_str(), compressed_title.c_str());
    const std::vector<double> s = Figures(stored_title), c = Figures(compressed_title);
    // A usable result: a time, no asset failed, all 200 scripts ran.
    if (s.size() != 3 || s[1] != 0 || s[2] != 200 || c.size() != 3 || c[1] != 0 || c[2] != 200) {
      EmitError(name, ref_name, "<=1.1x",
                "no result or failed assets (stored: '" + stored_title + "', compressed: '" +
                    compressed_title + "')");
      return;
    }
    if (run == 0) continue;
    stored_ms.push_back(s[0]);
    compressed_ms.push_back(c[0]);
  }
  std::fprintf(stderr, "load compressed, ms, median (lowest-highest) of %d rounds: compressed %s, "
               "stored %s\n", kLoadRuns, Spread(compressed_ms).c_str(), Spread(stored_ms).c_str());
  EmitRow({name, Median(compressed_ms), Median(stored_ms), ref_name, "ms", Better::kLower, 1.1});
}

void FileReadComparison(const fs::path& work) {
  const std::string text_name = "readTextFile 50 MB vs floor";
  const std::string binary_name = "readBinaryFile 50 MB vs floor";
  const std::string ref_name = "engine floor";
  const fs::path text_file = work / "files" / "large.txt";
  const fs::path binary_file = work / "files" / "large.bin";
  WriteFile(text_file, Words(7, kLargeFileBytes).substr(0, kLargeFileBytes));
  {
    std::string bytes(kLargeFileBytes, '\0');
    uint64_t x = 11;
    for (size_t i = 0; i < bytes.size(); i += 8) {
      x = SplitMix64(x);
      for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k) bytes[i + k] = char(x >> (8 * k));
    }
    WriteFile(binary_file, bytes);
  }
  const std::string loop = FileLoopScript(text_file.string(), binary_file.string());
  const fs::path floor_page = work / "files" / "floor" / "index.html";
  WriteFile(floor_page, "<!DOCTYPE html><html><head><script>" + FileFloorWrapper() + loop +
                            "</script></head><body></body></html>\n");
  WriteFile(work / "files" / "www" / "index.html",
            "<!DOCTYPE html><html><head><script>" + std::string(kFileBridgeWrapper) + loop +
                "</script></head><body></body></html>\n");
  const fs::path app = work / "files" / "app";
  Package(work / "files" / "www", "bench-files", app, "DynamicAppTitle=1\n");

  TwoFigures figures;
  const std::string failure = AlternatingRounds(
      "file", kFileRounds,
      [&] { return EngineTitle("lumo://" + floor_page.string(), work / "files" / "floor-data"); },
      [&] { return PackagedTitle(app, work / "files" / "home"); }, nullptr, &figures);
  if (!failure.empty()) {
    EmitError(text_name, ref_name, "<=1.5x", failure);
    EmitError(binary_name, ref_name, "<=1.5x", failure);
    return;
  }
  std::fprintf(stderr,
               "reads, ms, median (lowest-highest) of %d rounds: readTextFile packaged %s, floor "
               "%s; readBinaryFile packaged %s, floor %s\n",
               kFileRounds, Spread(figures.ours[0]).c_str(), Spread(figures.floor[0]).c_str(),
               Spread(figures.ours[1]).c_str(), Spread(figures.floor[1]).c_str());
  EmitRow({text_name, Median(figures.ours[0]), Median(figures.floor[0]), ref_name, "ms",
           Better::kLower, 1.5});
  EmitRow({binary_name, Median(figures.ours[1]), Median(figures.floor[1]), ref_name, "ms",
           Better::kLower, 1.5});
}

void FileWriteComparison(const fs::path& work) {
  const std::string text_name = "writeTextFile 50 MB vs floor";
  const std::string binary_name = "decodeToFile 50 MB vs floor";
  const std::string ref_name = "engine floor";
  const fs::path dir = work / "writes";
  const std::string loop =
      WriteLoopScript((dir / "written.txt").string(), (dir / "decoded.bin").string());
  const fs::path floor_page = dir / "floor" / "index.html";
  WriteFile(floor_page, "<!DOCTYPE html><html><head><script>" + FileFloorWrapper() + loop +
                            "</script></head><body></body></html>\n");
  WriteFile(dir / "www" / "index.html", "<!DOCTYPE html><html><head><script>" +
                                            std::string(kWriteBridgeWrapper) + loop +
                                            "</script></head><body></body></html>\n");
  const fs::path app = dir / "app";
  Package(dir / "www", "bench-writes", app, "DynamicAppTitle=1\n");

  TwoFigures figures;
  const std::string failure = AlternatingRounds(
      "write", kFileRounds,
      [&] { return EngineTitle("lumo://" + floor_page.string(), dir / "floor-data"); },
      [&] { return PackagedTitle(app, dir / "home"); }, nullptr, &figures);
  if (!failure.empty()) {
    EmitError(text_name, ref_name, "<=1.3x", failure);
    EmitError(binary_name, ref_name, "<=1.3x", failure);
    return;
  }
  const double mb = kLargeFileBytes / 1e6;
  const double ours[2] = {Median(figures.ours[0]), Median(figures.ours[1])};
  const double floor[2] = {Median(figures.floor[0]), Median(figures.floor[1])};
  std::fprintf(stderr,
               "writes, ms, median (lowest-highest) of %d rounds: writeTextFile packaged %s, "
               "floor %s; decodeToFile packaged %s, floor %s\n"
               "writes, MB/s of the medians: writeTextFile packaged %.1f, floor %.1f; "
               "decodeToFile packaged %.1f, floor %.1f\n",
               kFileRounds, Spread(figures.ours[0]).c_str(), Spread(figures.floor[0]).c_str(),
               Spread(figures.ours[1]).c_str(), Spread(figures.floor[1]).c_str(),
               mb * 1000 / ours[0], mb * 1000 / floor[0], mb * 1000 / ours[1],
               mb * 1000 / floor[1]);
  EmitRow({text_name, ours[0], floor[0], ref_name, "ms", Better::kLower, 1.3});
  EmitRow({binary_name, ours[1], floor[1], ref_name, "ms", Better::kLower, 1.3});
}

// The floor host's answer to a file call of the bare page: a read gives the file whole (as
// Base64 for the binary read) in the reply lumo.files would give; a write puts the contents (or
// their decoded bytes) in the file and answers true.
nlohmann::json FloorFileReply(const nlohmann::json& request) {
  const int id = request.value("id", 0);
  const std::string path = request.contains("data") ? request["data"].value("filePath", "") : "";
  if (id == kWriteTextId || id == kDecodeToFileId) {
    const nlohmann::json& contents = request["data"]["contents"];
    const std::string& text = contents.get_ref<const std::string&>();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (id == kDecodeToFileId) {
      std::vector<uint8_t> decoded;
      if (Base64Decode(text, &decoded).ok()) {
        out.write(reinterpret_cast<const char*>(decoded.data()),
                  static_cast<std::streamsize>(decoded.size()));
      }
    } else {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return {{"uuid", request["uuid"]}, {"success", static_cast<bool>(out)}, {"result", true}};
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (id == kReadBinaryId) {
    std::string encoded;
    Base64Encode(bytes, &encoded);
    bytes = std::move(encoded);
  }
  return {{"uuid", request["uuid"]}, {"success", true}, {"result", std::move(bytes)}};
}

// ---- Engine child ---------------------------------------------------------------------------

// Shows `url` in a window through the engine objects, with no resource filter
// and a WebMessageReceived handler that answers every request at once with
// the reply lumo.hello gets; prints the page's "result ..." title and ends.
int EnginePage(const std::string& url, bool bridge_script) {
  if (!port::EnsureGtkStarted()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_title(GTK_WINDOW(window), "webview bench");
  g_timeout_add_seconds(
      100,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "the page gave no result\n");
        std::exit(1);
      },
      nullptr);

  // The bare page's host: it answers the bridge's requests itself and reports the result
  // the page puts in its title.
  struct Host : port::DefaultEngineClient {
    std::shared_ptr<port::WebView> view;
    int exit_code = 1;
    void OnWebMessageReceived(const port::WebMessage& message) override {
      std::string json;
      message.json(&json);
      const auto request = nlohmann::json::parse(json, nullptr, false);
      if (!request.is_object() || !request.contains("uuid")) return;
      const int id = request.value("id", 0);
      if (id == kReadTextId || id == kReadBinaryId || id == kWriteTextId ||
          id == kDecodeToFileId) {
        view->PostWebMessageAsJson(FloorFileReply(request).dump());
        return;
      }
      const nlohmann::json reply = {
          {"uuid", request["uuid"]}, {"success", true}, {"result", "2023.16"}};
      view->PostWebMessageAsJson(reply.dump());
    }
    void OnDocumentTitleChanged() override {
      std::string title;
      view->get_DocumentTitle(&title);
      if (title.rfind("result ", 0) != 0) return;
      std::printf("%s\n", title.c_str());
      std::fflush(stdout);
      exit_code = 0;
      gtk_main_quit();
    }
  };
  auto host = std::make_shared<Host>();
  auto factory = std::make_shared<port::WebKitEngineFactory>();
  const port::HRESULT hr = factory->CreateCoreWebView2Environment(
      [&](port::HRESULT hr, std::shared_ptr<port::WebViewEnvironment> environment) {
        if (!port::Succeeded(hr)) {
          std::fprintf(stderr, "no environment\n");
          gtk_main_quit();
          return;
        }
        environment->CreateWebView(
            window, host, [&, environment](port::HRESULT hr, std::shared_ptr<port::WebView> view) {
              if (!port::Succeeded(hr)) {
                std::fprintf(stderr, "no web view\n");
                gtk_main_quit();
                return;
              }
              host->view = view;
              view->put_Bounds({0, 0, 800, 600});
              view->put_IsVisible(true);
              gtk_widget_show_all(window);
              if (bridge_script) view->AddScriptToExecuteOnDocumentCreated(LumoBridgeScript());
              view->Navigate(url);
            });
      });
  if (!port::Succeeded(hr)) return 1;
  gtk_main();
  if (host->view) host->view->Close();
  return host->exit_code;
}

int Main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--engine-page") return EnginePage(argv[2], false);
  if (argc == 3 && std::string(argv[1]) == "--engine-page-bridge") return EnginePage(argv[2], true);
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "bridge" && only != "load" && only != "files") {
    std::fprintf(stderr, "usage: webview_bench [bridge|load|files]\n");
    return 2;
  }
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::fprintf(stderr, "webview_bench needs an X display (bench/run starts Xvfb)\n");
    return 1;
  }
  setenv("NO_AT_BRIDGE", "1", 1);
  char pattern[] = "/tmp/lumo-webview-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  int code = 0;
  try {
    if (only.empty() || only == "bridge") {
      BridgeComparison(work);
      InFlightComparison(work);
    }
    if (only.empty() || only == "load") {
      LoadComparison(work);
      CompressedLoadComparison(work);
    }
    if (only.empty() || only == "files") {
      FileReadComparison(work);
      FileWriteComparison(work);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webview_bench: %s\n", e.what());
    code = 1;
  }
  // LUMO_BENCH_KEEP=1 keeps the generated sites and packages, for profiling one side by hand.
  if (const char* keep = std::getenv("LUMO_BENCH_KEEP"); keep != nullptr && *keep == '1') {
    std::fprintf(stderr, "kept: %s\n", work.c_str());
  } else {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return code;
}

}  // namespace
}  // namespace lumo::bench

int main(int argc, char** argv) { return lumo::bench::Main(argc, argv); }
