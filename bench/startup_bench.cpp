// Start-up comparisons in the real engine (needs an X display; bench/run
// starts Xvfb when there is none), the packaged runtime against a bare
// WebKitGTK window (bare_window, beside this program) showing the same page:
//
// - start-up: from the moment the process is started to the page's first
//   bridge reply. The page calls lumo.hello at once (in the bare window, a
//   message to its script message handler, which the host answers at once),
//   notes Date.now() when the answer arrives and reports it: the packaged page
//   with lumo.files.writeTextFile into a file beside the executable, the bare
//   page with a second message that the host writes to a file. The reporting
//   takes time of its own but comes after the noted time, so it is not
//   counted. The page also reports its time origin (the start of its
//   navigation), which splits the time into the host's and engine's start
//   and the page's own load up to the reply; the split is a detail on stderr.
// - idle memory: 3 s after that reply, the proportional set size (PSS, from
//   /proc/PID/smaps_rollup) summed over the process and all its descendants
//   (WebKit's web and network processes). PSS shares out the pages the
//   processes hold in common instead of counting them once per process; the
//   plain RSS sum is printed as a detail.
//
// Each run is a fresh process tree, ended before the next starts; the two
// sides alternate, after one warm-up run each.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "proc_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace lumo::bench {
namespace {

constexpr int kRuns = 10;     // measured runs per side
constexpr auto kSettle = 3s;  // from the first reply to the memory reading
constexpr auto kReplyTimeout = 60s;

// The one page of both sides. With window.lumo it uses the bridge; without
// it, the bare host's message handler "bench".
constexpr char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title>
<script>
(function () {
  function hello() {
    if (window.lumo) return window.lumo.hello();
    return new Promise(function (resolve) {
      window.__benchReply = resolve;
      window.webkit.messageHandlers.bench.postMessage('hello');
    });
  }
  hello().then(function (answer) {
    var text = Date.now() + ' ' + answer + ' ' + performance.timeOrigin;
    if (window.lumo) {
      window.lumo.files.writeTextFile({ filePath: 'startup-report.txt', contents: text });
    } else {
      window.webkit.messageHandlers.bench.postMessage('report ' + text);
    }
  });
})();
</script>
<style>body { font: 16px sans-serif; margin: 2em; }</style>
</head><body>
<h1>Start-up</h1>
<p>A small page that asks its host for one answer as soon as it runs.</p>
</body></html>
)HTML";

// ---- Processes --------------------------------------------------------------------

// A field of /proc/PID/smaps_rollup or /proc/PID/status, in KiB; 0 when absent.
int64_t ProcField(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
  }
  return 0;
}

struct Memory {
  int64_t pss_kib = 0;
  int64_t rss_kib = 0;
  int processes = 0;
};

Memory TreeMemory(pid_t root) {
  Memory m;
  for (pid_t pid : proc::ProcessTree(root)) {
    m.pss_kib += ProcField(pid, "smaps_rollup", "Pss:");
    m.rss_kib += ProcField(pid, "status", "VmRSS:");
    m.processes++;
  }
  return m;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 && proc::ParentOf(pid) > 0; }

// Ends `root` (a child of this program) and waits until every process of its
// tree has gone, so that the next run starts on a quiet machine.
void EndTree(pid_t root) {
  const std::vector<pid_t> tree = proc::ProcessTree(root);
  kill(root, SIGTERM);
  bool reaped = false;
  for (int i = 0; i < 100 && !reaped; ++i) {
    reaped = waitpid(root, nullptr, WNOHANG) == root;
    if (!reaped) std::this_thread::sleep_for(20ms);
  }
  if (!reaped) {
    kill(root, SIGKILL);
    waitpid(root, nullptr, 0);
  }
  // WebKit's helpers end when their parent's connection closes.
  for (pid_t pid : tree) {
    if (pid == root) continue;
    for (int i = 0; i < 100 && Alive(pid); ++i) std::this_thread::sleep_for(20ms);
    if (Alive(pid)) kill(pid, SIGKILL);
  }
}

double NowEpochMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Sample {
  double startup_ms = 0;
  double navigation_ms = 0;  // process start to the page's time origin (its navigation)
  Memory memory;
};

// Starts `argv` with its own XDG folders under `home`, waits for the page's
// report in `report` and reads the tree's memory kSettle later. Empty, with
// `error` set, when the page never reported.
std::optional<Sample> RunOnce(const std::vector<std::string>& argv, const fs::path& home,
                              const fs::path& report, std::string* error) {
  std::error_code ignored;
  fs::remove(report, ignored);
  fs::create_directories(home / "run");
  chmod((home / "run").c_str(), 0700);

  const double start_ms = NowEpochMs();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) {
    *error = "fork failed";
    return std::nullopt;
  }

  // The report appears whole (both sides write it through a rename); a stat
  // every 5 ms costs the machine nothing worth measuring.
  std::string text;
  const auto deadline = Clock::now() + kReplyTimeout;
  while (Clock::now() < deadline) {
    if (fs::exists(report, ignored)) {
      text = ReadFile(report);
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *error = argv[0] + " ended before the page reported";
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // writeTextFile's byte-order mark
  double reply_ms = 0;
  double origin_ms = 0;
  char answer[32] = {};
  if (std::sscanf(text.c_str(), "%lf %31s %lf", &reply_ms, answer, &origin_ms) != 3 ||
      std::string(answer) != "2023.16") {
    EndTree(pid);
    *error = text.empty() ? argv[0] + ": no report within 60 s"
                          : argv[0] + ": unexpected report '" + text + "'";
    return std::nullopt;
  }
  std::this_thread::sleep_for(kSettle);
  Sample sample;
  sample.startup_ms = reply_ms - start_ms;
  sample.navigation_ms = origin_ms - start_ms;
  sample.memory = TreeMemory(pid);
  EndTree(pid);
  return sample;
}

// ---- Comparisons ----------------------------------------------------------------------------

int Run(const fs::path& work) {
  const std::string startup_name = "start-up to first bridge reply";
  const std::string memory_name = "idle memory, process tree PSS";
  const std::string ref_name = "bare WebKitGTK window";

  const fs::path www = work / "app" / "www";
  WriteFile(www / "index.html", kPage);
  const fs::path app = work / "app" / "startup-app";
  Package(www, "bench-startup", app, "Width=800\nHeight=600\n");
  const fs::path bare_page = work / "bare" / "index.html";
  WriteFile(bare_page, kPage);

  const std::vector<std::string> ours_argv = {app.string()};
  const fs::path ours_report = app.parent_path() / "startup-report.txt";
  const std::vector<std::string> bare_argv = {LUMO_BARE_WINDOW_PATH, "file://" + bare_page.string(),
                                              (work / "bare" / "report.txt").string()};
  const fs::path bare_report = work / "bare" / "report.txt";

  std::vector<double> ours_ms, bare_ms, ours_nav, bare_nav, ours_pss, bare_pss, ours_rss, bare_rss;
  std::string error;
  // Run 0 of each side warms the file cache and the engine's own folders.
  for (int run = 0; run <= kRuns && error.empty(); ++run) {
    // Which side goes first alternates too, so that neither always follows the other.
    for (int turn = 0; turn < 2 && error.empty(); ++turn) {
      const bool ours = (run + turn) % 2 == 0;
      const std::optional<Sample> sample =
          ours ? RunOnce(ours_argv, work / "app" / "home", ours_report, &error)
               : RunOnce(bare_argv, work / "bare" / "home", bare_report, &error);
      if (!sample) break;
      std::fprintf(stderr,
                   "run %d %s: navigation after %.0f ms, first reply after %.0f ms; %d processes, "
                   "PSS %.1f MB, RSS %.1f MB\n",
                   run, ours ? "packaged" : "bare", sample->navigation_ms, sample->startup_ms,
                   sample->memory.processes, sample->memory.pss_kib / 1024.0,
                   sample->memory.rss_kib / 1024.0);
      if (run == 0) continue;
      (ours ? ours_ms : bare_ms).push_back(sample->startup_ms);
      (ours ? ours_nav : bare_nav).push_back(sample->navigation_ms);
      (ours ? ours_pss : bare_pss).push_back(sample->memory.pss_kib / 1024.0);
      (ours ? ours_rss : bare_rss).push_back(sample->memory.rss_kib / 1024.0);
    }
  }
  if (!error.empty()) {
    EmitError(startup_name, ref_name, "<=1.05x", error);
    EmitError(memory_name, ref_name, "<=1.05x", error);
    return 1;
  }
  std::fprintf(stderr,
               "medians: navigation packaged %.0f ms, bare %.0f ms; first reply packaged %.0f ms, "
               "bare %.0f ms; PSS packaged %.1f MB, bare %.1f MB; RSS sum packaged %.1f MB, bare "
               "%.1f MB\n",
               Median(ours_nav), Median(bare_nav), Median(ours_ms), Median(bare_ms),
               Median(ours_pss), Median(bare_pss), Median(ours_rss), Median(bare_rss));
  EmitRow({startup_name, Median(ours_ms), Median(bare_ms), ref_name, "ms", Better::kLower, 1.05});
  EmitRow({memory_name, Median(ours_pss), Median(bare_pss), ref_name, "MB", Better::kLower, 1.05});
  return 0;
}

int Main() {
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::fprintf(stderr, "startup_bench needs an X display (bench/run starts Xvfb)\n");
    return 1;
  }
  setenv("NO_AT_BRIDGE", "1", 1);
  char pattern[] = "/tmp/lumo-startup-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  int code = 0;
  try {
    code = Run(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    code = 1;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return code;
}

}  // namespace
}  // namespace lumo::bench

int main() { return lumo::bench::Main(); }
