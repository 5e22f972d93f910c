// The packager against Info-ZIP on a web application of 10,000 small text files (about 20 MB of
// scripts, style sheets, pages and JSON, made here from a fixed seed):
//
// - archive size compressed vs zip: the archive `lumo-pack build --compress` appends to the
//   runtime (the output's size less the runtime's) against `zip -r -P` of the same folder.
// - pack 10k files vs zip, stored / compressed: wall time of `lumo-pack build` against
//   `zip -0 -r -P` (stored) and of `lumo-pack build --compress` against `zip -r -P`, each
//   writing a fresh output. The four commands run in turn in every round, so that a slow phase
//   of the machine touches both sides; a first round warms the page cache and is not counted.
//
// Both archivers encipher with the traditional PKWARE scheme (zip's -P), and both name the
// entries www/...; the lumo-pack of this build packages the runtime of this build.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"

extern char** environ;

namespace fs = std::filesystem;

namespace lumo::bench {
namespace {

constexpr int kFiles = 10000;
constexpr int kRounds = 10;
constexpr char kZipPassword[] = "Bench-Pass#1";

// ---- The application ------------------------------------------------------------------------

// Picks from the vocabularies with a fixed sequence.
class Picker {
 public:
  explicit Picker(uint64_t seed) : x_(seed) {}
  uint64_t Next() { return x_ = SplitMix64(x_); }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  template <size_t N>
  const char* From(const char* const (&words)[N]) {
    return words[Below(N)];
  }

 private:
  uint64_t x_;
};

const char* const kNouns[] = {"user",  "item",   "order",  "cart",    "price", "title", "list",
                              "panel", "button", "header", "footer",  "menu",  "route", "store",
                              "event", "value",  "config", "session", "token", "query", "page"};
const char* const kVerbs[] = {"get",    "set",   "load",   "save",  "render", "update",
                              "handle", "parse", "format", "fetch", "create", "remove"};
const char* const kProperties[] = {"color",       "margin",     "padding", "display",
                                   "font-size",   "border",     "width",   "height",
                                   "line-height", "background", "opacity", "transition"};
const char* const kValues[] = {"0",    "4px",  "8px",    "16px", "1rem",  "100%", "auto",
                               "none", "flex", "#333",   "#fff", "#0a84ff", "1px solid #ddd",
                               "0.2s ease", "bold", "inherit"};
const char* const kWords[] = {"the",   "order", "was",   "shipped", "to", "your", "account",
                              "please", "check", "settings", "and", "try", "again", "later",
                              "items", "in",    "cart",  "total",   "price", "save", "changes"};

std::string Identifier(Picker& p) {
  std::string name = p.From(kVerbs);
  std::string noun = p.From(kNouns);
  noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
  return name + noun;
}

std::string Script(Picker& p, size_t size) {
  std::string text = "import { " + Identifier(p) + ", " + Identifier(p) + " } from './" +
                     p.From(kNouns) + ".js';\n\n";
  while (text.size() < size) {
    const std::string fn = Identifier(p);
    text += "// " + std::string(p.From(kVerbs)) + "s the " + p.From(kNouns) + " of the " +
            p.From(kNouns) + "\nexport function " + fn + "(" + p.From(kNouns) + ", options = {}) {\n";
    for (size_t line = 0, lines = 2 + p.Below(5); line < lines; ++line) {
      text += "  const " + std::string(p.From(kNouns)) + std::to_string(line) + " = " +
              Identifier(p) + "(" + p.From(kNouns) + "." + p.From(kNouns) + ", " +
              std::to_string(p.Below(1000)) + ");\n";
    }
    text += "  if (!options." + std::string(p.From(kNouns)) + ") return null;\n  return { " +
            p.From(kNouns) + ": " + p.From(kNouns) + "0, status: '" + p.From(kWords) + "' };\n}\n\n";
  }
  return text;
}

std::string StyleSheet(Picker& p, size_t size) {
  std::string text;
  while (text.size() < size) {
    text += "." + std::string(p.From(kNouns)) + "__" + p.From(kNouns) + "--" + p.From(kVerbs) +
            " {\n";
    for (size_t line = 0, lines = 2 + p.Below(4); line < lines; ++line) {
      text += "  " + std::string(p.From(kProperties)) + ": " + p.From(kValues) + ";\n";
    }
    text += "}\n";
  }
  return text;
}

std::string Page(Picker& p, size_t size) {
  std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
                     "  <title>" + std::string(p.From(kNouns)) + "</title>\n"
                     "  <link rel=\"stylesheet\" href=\"css/" + p.From(kNouns) + ".css\">\n"
                     "</head>\n<body>\n";
  while (text.size() < size) {
    text += "  <div class=\"" + std::string(p.From(kNouns)) + "__" + p.From(kNouns) + "\">\n    <p>";
    for (size_t word = 0, words = 4 + p.Below(8); word < words; ++word) {
      text += std::string(word ? " " : "") + p.From(kWords);
    }
    text += "</p>\n    <button data-action=\"" + Identifier(p) + "\">" + p.From(kWords) +
            "</button>\n  </div>\n";
  }
  return text + "</body>\n</html>\n";
}

std::string Json(Picker& p, size_t size) {
  std::string text = "[\n";
  while (text.size() < size) {
    text += "  {\"id\": " + std::to_string(p.Below(100000)) + ", \"" + p.From(kNouns) + "\": \"" +
            p.From(kWords) + " " + p.From(kWords) + "\", \"" + p.From(kNouns) +
            "\": " + std::to_string(p.Below(1000)) + "." + std::to_string(p.Below(100)) +
            ", \"active\": " + (p.Below(2) ? "true" : "false") + "},\n";
  }
  return text + "  {}\n]\n";
}

// 10,000 files of 500 bytes to 3.5 KB in 100 folders, a quarter of each kind; about 20 MB.
uint64_t MakeApp(const fs::path& www) {
  uint64_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    Picker p(static_cast<uint64_t>(i) * 7919 + 1);
    const size_t size = 500 + p.Below(3000);
    const fs::path folder = www / ("module" + std::to_string(i / 100));
    std::string name = "file" + std::to_string(i % 100);
    std::string content;
    switch (i % 4) {
      case 0: content = Script(p, size), name += ".js"; break;
      case 1: content = StyleSheet(p, size), name += ".css"; break;
      case 2: content = Page(p, size), name += ".html"; break;
      default: content = Json(p, size), name += ".json"; break;
    }
    WriteFile(folder / name, content);
    bytes += content.size();
  }
  WriteFile(www / "index.html", "<!DOCTYPE html><title>bench</title>\n");
  return bytes;
}

// ---- Processes ------------------------------------------------------------------------------

// Runs `args` in `dir` with its output to /dev/null and returns its wall time in seconds; -1 when
// it could not start or failed.
double TimedRun(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);  // posix_spawn has no working-folder action everywhere
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds;
}

// "median (lowest-highest)" of `v` in milliseconds.
std::string Spread(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof(text), "%.0f (%.0f-%.0f)", Median(v) * 1000, v.front() * 1000,
                v.back() * 1000);
  return text;
}

// One side of a timed comparison: a command and the output it writes.
struct Side {
  std::vector<std::string> args;
  fs::path output;
  std::vector<double> seconds;
};

int Main() {
  const char* const kStoredRow = "pack 10k files vs zip, stored";
  const char* const kCompressedRow = "pack 10k files vs zip, compressed";
  const char* const kSizeRow = "archive size compressed vs zip";
  const fs::path work =
      fs::temp_directory_path() / ("lumo-pack-bench-" + std::to_string(getpid()));
  fs::remove_all(work);
  const uint64_t bytes = MakeApp(work / "www");
  WriteFile(work / "lumo.ini", "[App]\nID=pack-bench\nName=Pack bench\nDirName=www\n");
  std::fprintf(stderr, "pack: %d files, %.1f MB\n", kFiles + 1, bytes / 1e6);

  auto lumo = [&](const char* output, bool compress) {
    Side side{{LUMO_PACK_PATH, "build", "--ini", (work / "lumo.ini").string(), "--app",
               (work / "www").string(), "-o", (work / output).string(), "--runtime",
               LUMO_RUNTIME_PATH},
              work / output, {}};
    if (compress) side.args.push_back("--compress");
    return side;
  };
  auto zip = [&](const char* output, bool compress) {
    Side side{{"zip", "-q", "-r", "-P", kZipPassword, (work / output).string(), "www"},
              work / output, {}};
    if (!compress) side.args.insert(side.args.begin() + 1, "-0");
    return side;
  };
  // In each round: stored, then compressed, each pair in turn.
  Side sides[4] = {zip("stored.zip", false), lumo("stored-app", false),
                   zip("compressed.zip", true), lumo("compressed-app", true)};
  std::string failure;
  for (int round = 0; round <= kRounds && failure.empty(); ++round) {
    for (Side& side : sides) {
      std::error_code ignored;
      fs::remove(side.output, ignored);
      const double seconds = TimedRun(side.args, work);
      if (seconds < 0) {
        failure = side.args[0] + " failed";
        break;
      }
      if (round > 0) side.seconds.push_back(seconds);  // round 0 warms the page cache
    }
  }
  if (!failure.empty()) {
    for (const char* row : {kSizeRow, kStoredRow, kCompressedRow}) {
      EmitError(row, "zip", "<=1x", failure);
    }
    fs::remove_all(work);
    return 1;
  }

  std::error_code ec;
  const double runtime_bytes = static_cast<double>(fs::file_size(LUMO_RUNTIME_PATH, ec));
  const double archive = static_cast<double>(fs::file_size(sides[3].output, ec)) - runtime_bytes;
  const double stored_archive =
      static_cast<double>(fs::file_size(sides[1].output, ec)) - runtime_bytes;
  const double zipped = static_cast<double>(fs::file_size(sides[2].output, ec));
  std::fprintf(stderr,
               "archive bytes: lumo-pack --compress %.0f, zip -r -P %.0f; stored: lumo-pack "
               "%.0f, zip -0 -r -P %.0f\n",
               archive, zipped, stored_archive,
               static_cast<double>(fs::file_size(sides[0].output, ec)));
  EmitRow({kSizeRow, archive / 1e6, zipped / 1e6, "zip -r -P", "MB", Better::kLower, 1.05});

  std::fprintf(stderr,
               "pack, ms, median (lowest-highest) of %d rounds:\n"
               "  stored:     lumo-pack %s, zip -0 -r -P %s\n"
               "  compressed: lumo-pack --compress %s, zip -r -P %s\n",
               kRounds, Spread(sides[1].seconds).c_str(), Spread(sides[0].seconds).c_str(),
               Spread(sides[3].seconds).c_str(), Spread(sides[2].seconds).c_str());
  EmitRow({kStoredRow, Median(sides[1].seconds) * 1000, Median(sides[0].seconds) * 1000,
           "zip -0 -r -P", "ms", Better::kLower, 1.0});
  EmitRow({kCompressedRow, Median(sides[3].seconds) * 1000, Median(sides[2].seconds) * 1000,
           "zip -r -P", "ms", Better::kLower, 1.0});
  // LUMO_BENCH_KEEP=1 keeps the generated application and the outputs, for profiling by hand.
  if (const char* keep = std::getenv("LUMO_BENCH_KEEP"); keep != nullptr && *keep == '1') {
    std::fprintf(stderr, "kept: %s\n", work.c_str());
  } else {
    fs::remove_all(work);
  }
  return 0;
}

}  // namespace
}  // namespace lumo::bench

int main() { return lumo::bench::Main(); }
