// The bridge under load in the packaged application and the real engine: a page (in
// tests/e2e/load/) makes 100,000 lumo.hello calls in two equal batches, each one at a time and
// then a thousand in flight, and counts the replies of every request; the test reads the memory
// of the runtime and of its web process after each batch and requires it to stay flat. A second
// page writes 50 MiB through writeTextFile and through base64.decodeToFile, and the test compares
// the files on disk with the size and CRC-32 the page computed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/packaged_fixture.h"
#include "archive/crc32.h"
#include "e2e_support.h"
#include "proc_tree.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PackagedAppEnvironment;
using testing::Process;
using testing::TempDir;
using testing::WaitForWindow;
using testing::WindowTitle;
namespace fs = std::filesystem;

// Calls per batch: half one at a time, half with kInFlight in flight. Two batches.
constexpr int kSequentialCalls = 25000;
constexpr int kInFlightCalls = 25000;
constexpr int kInFlight = 1000;

std::string PageSource(const std::string& name) {
  return testing::ReadFile(std::string(LUMO_TEST_SOURCE_DIR) + "/e2e/load/" + name);
}

// ---- Processes ------------------------------------------------------------------------------

// This test's child process running `exe`; -1 when there is none.
pid_t ChildRunning(const std::string& exe) {
  for (pid_t pid : proc::AllPids()) {
    if (proc::ParentOf(pid) != getpid()) continue;
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == exe) return pid;
  }
  return -1;
}

// Resident memory of `pid` in KiB, from /proc/PID/status; -1 when unknown.
int64_t RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

struct Memory {
  int64_t runtime_kib = -1;
  int64_t web_kib = -1;
};

// The smallest resident sizes of the two processes over `seconds` of an idle page, read every
// 250 ms, and at least once; reading stops early once `enough` holds for the smallest sizes.
// The web process gives the garbage of a batch back to the system in one step of about 15 MB,
// some seconds after the work ends and at no fixed time; the smallest reading takes that step
// when it comes.
template <typename Enough>
Memory LeastMemory(pid_t runtime, pid_t web, double seconds, Enough enough) {
  Memory least = {RssKiB(runtime), RssKiB(web)};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!enough(least) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(250ms);
    least.runtime_kib = std::min(least.runtime_kib, RssKiB(runtime));
    least.web_kib = std::min(least.web_kib, RssKiB(web));
  }
  return least;
}

// Waits up to `seconds` until the window's title starts with `prefix`; answers the last title.
std::string WaitForTitlePrefix(const std::string& window, const std::string& prefix, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string title;
  while (std::chrono::steady_clock::now() < deadline) {
    title = WindowTitle(window);
    if (title.rfind(prefix, 0) == 0 || title.rfind("load failed", 0) == 0 ||
        title.rfind("files failed", 0) == 0) {
      return title;
    }
    std::this_thread::sleep_for(100ms);
  }
  return title;
}

// What the page wrote with writeTextFile: the UTF-8 byte-order mark, one line, CR LF.
json ReadPageResults(const std::string& path) {
  const std::string text = testing::ReadFile(path);
  if (text.size() < 5 || text.compare(0, 3, "\xEF\xBB\xBF") != 0) return json();
  return json::parse(text.substr(3, text.size() - 5), nullptr, false);
}

uint32_t FileCrc32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  uint32_t crc = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crc = Crc32(crc, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return crc;
}

class LoadE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    for (const char* page : {"calls", "files"}) {
      testing::MakePackagedExe(
          *dir_, std::string(page) + "-app",
          {{"lumo.ini", std::string("[App]\nID=load-e2e-") + page +
                            "\nName=Load E2E\nDirName=www\nDynamicAppTitle=1\nIndexHtml=" + page +
                            ".html\nWidth=800\nHeight=600\n"},
           {std::string("www/") + page + ".html", PageSource(std::string(page) + ".html")}},
          ArchivePassword(), LUMO_RUNTIME_PATH);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  std::unique_ptr<Process> Start(const std::string& page, const std::vector<std::string>& args) {
    return std::make_unique<Process>(App(page), args, PackagedAppEnvironment(home_.File("")));
  }
  static std::string App(const std::string& page) { return dir_->File(page + "-app"); }

  static TempDir* dir_;
  TempDir home_;
  TempDir work_;
};

TempDir* LoadE2ETest::dir_ = nullptr;

TEST_F(LoadE2ETest, EveryCallIsAnsweredOnceAndMemoryStaysFlat) {
  const auto start = std::chrono::steady_clock::now();
  auto app = Start("calls", {work_.File(""), std::to_string(kSequentialCalls),
                             std::to_string(kInFlightCalls), std::to_string(kInFlight)});
  const std::string window = WaitForWindow("^load ", 20);
  ASSERT_FALSE(window.empty()) << "the page never reported";
  const pid_t runtime = ChildRunning(App("calls"));
  ASSERT_GT(runtime, 0) << "no runtime process";

  // The second batch makes as many calls as the first, so anything a call leaves behind (a
  // reply or request held by the host, a listener or promise kept by the page, a script kept by
  // the engine) shows as growth, while the first batch has already grown the heaps to their
  // working size.
  // The runtime's own memory moves by up to 5 MB between readings (malloc's and GLib's caches);
  // 10 MB is 210 bytes for each of the batch's 50,000 calls. The web process also carries the
  // JavaScript heap, which the engine's collector gives back in steps of about 15 MB at times of
  // its own choosing (6% of the process), so its bound is 10% of the first reading (about 25 MB,
  // 500 bytes a call): less would fail on the collector's timing, not on a leak. A lost listener
  // on the page, the likeliest leak of the page side, is counted exactly below.
  constexpr int64_t kRuntimeToleranceKiB = 10 * 1024;
  Memory first;
  Memory second;
  // The second reading waits up to 15 s more for the collector's step, until the web process is
  // back within 5% of the first reading.
  const auto settled = [&](const Memory& now) {
    return now.runtime_kib - first.runtime_kib <= kRuntimeToleranceKiB &&
           now.web_kib - first.web_kib <= first.web_kib / 20;
  };
  for (int batch = 1; batch <= 2; ++batch) {
    const std::string title =
        WaitForTitlePrefix(window, "load batch " + std::to_string(batch) + " ", 120);
    ASSERT_EQ(title.rfind("load batch " + std::to_string(batch) + " ", 0), 0u) << title;
    const pid_t web = proc::WebProcessOf(runtime);
    ASSERT_GT(web, 0) << "no web process below the runtime";
    Memory& reading = batch == 1 ? first : second;
    reading = batch == 1 ? LeastMemory(runtime, web, 3, [](const Memory&) { return false; })
                         : LeastMemory(runtime, web, 18, settled);
    std::printf("batch %d: %s\n  resident memory: runtime %lld KiB, web process %lld KiB\n", batch,
                title.c_str(), static_cast<long long>(reading.runtime_kib),
                static_cast<long long>(reading.web_kib));
    testing::WriteFile(work_.File("go-" + std::to_string(batch)), "");
  }
  EXPECT_LE(second.runtime_kib - first.runtime_kib, kRuntimeToleranceKiB)
      << "the runtime grew from " << first.runtime_kib << " to " << second.runtime_kib << " KiB";
  EXPECT_LE(second.web_kib - first.web_kib, first.web_kib / 10)
      << "the web process grew from " << first.web_kib << " to " << second.web_kib << " KiB";
  ASSERT_EQ(WaitForTitlePrefix(window, "load done", 30), "load done");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const json results = ReadPageResults(work_.File("results.json"));
  ASSERT_TRUE(results.is_object() && results["batches"].size() == 2) << results;
  for (const json& batch : results["batches"]) {
    SCOPED_TRACE(batch.dump());
    // Every call settled with the right answer; every request had exactly one reply; no reply
    // answered a request that did not exist; and the bridge left none of its listeners behind.
    EXPECT_EQ(batch["resolved"], kSequentialCalls + kInFlightCalls);
    EXPECT_EQ(batch["wrong"], 0);
    EXPECT_EQ(batch["rejected"], 0);
    EXPECT_GE(batch["requests"], kSequentialCalls + kInFlightCalls);
    EXPECT_EQ(batch["missing"], 0);
    EXPECT_EQ(batch["duplicated"], 0);
    EXPECT_EQ(batch["stray"], 0);
    EXPECT_EQ(batch["reusedUuid"], 0);
    EXPECT_EQ(batch["peakInFlight"], kInFlight);
    // The count of listeners sees the bridge's own: one for every call, however many are in
    // flight, and it stays for the next calls.
    EXPECT_EQ(batch["peakListeners"], 1);
    EXPECT_EQ(batch["listenersLeft"], 1);
    const double calls_per_second =
        kSequentialCalls * 1000.0 / std::max(1, batch["sequentialMs"].get<int>());
    const double in_flight_per_second =
        kInFlightCalls * 1000.0 / std::max(1, batch["inFlightMs"].get<int>());
    std::printf("calls per second: %.0f one at a time, %.0f with %d in flight\n", calls_per_second,
                in_flight_per_second, kInFlight);
  }

  std::printf("the whole run took %.1f s\n", seconds);
}

TEST_F(LoadE2ETest, FiftyMegabyteWritesReachTheDisk) {
  const auto start = std::chrono::steady_clock::now();
  auto app = Start("files", {work_.File("")});
  const std::string window = WaitForWindow("^files ", 20);
  ASSERT_FALSE(window.empty()) << "the page never reported";
  ASSERT_EQ(WaitForTitlePrefix(window, "files done", 120), "files done");

  const json results = ReadPageResults(work_.File("results.json"));
  ASSERT_TRUE(results.is_object()) << results;
  std::printf("writeTextFile %d ms, decodeToFile %d ms, whole run %.1f s\n",
              results["text"].value("ms", -1), results["binary"].value("ms", -1),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const struct {
    const char* name;
    const char* file;
  } kFiles[] = {{"text", "big.txt"}, {"binary", "big.bin"}};
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    const json& figures = results[file.name];
    EXPECT_EQ(figures["reply"], (json{{"ok", true}, {"value", true}}));
    const std::string path = work_.File(file.file);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), figures["size"].get<uint64_t>());
    EXPECT_EQ(FileCrc32(path), figures["crc"].get<uint32_t>());
  }
  // The page's own figures are of the sizes asked for, so that a page that wrote little cannot
  // pass: 50 MiB of bytes, and 50 MiB of text plus its line ends and the byte-order mark.
  EXPECT_EQ(results["binary"]["size"], 50u * 1024 * 1024);
  EXPECT_GT(results["text"]["size"].get<uint64_t>(), 50u * 1024 * 1024);
}

}  // namespace
}  // namespace lumo
