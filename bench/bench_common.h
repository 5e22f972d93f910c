// Shared pieces of the benchmark programs: timing, result rows, resident
// memory, generated data that needs no memory of its own, files, and packaging
// a test app with the lumo-pack of this build.
//
// Every benchmark program prints its results on stdout as rows,
//   row <TAB> comparison <TAB> lumo <TAB> reference <TAB> reference name <TAB>
//       unit <TAB> ratio <TAB> target <TAB> status
// and everything else (progress, details) on stderr. bench/run gathers the
// rows of all programs into one table. Single-threaded; Linux only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/stream.h"

namespace lumo::bench {

using Clock = std::chrono::steady_clock;

// Seconds spent in `f`.
template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// A measured value with as many digits as are worth reading.
inline std::string FormatValue(double v) {
  char text[32];
  const double magnitude = v < 0 ? -v : v;
  std::snprintf(text, sizeof(text), magnitude < 10 ? "%.2f" : magnitude < 100 ? "%.1f" : "%.0f", v);
  return text;
}

enum class Better { kLower, kHigher };

// One line of the final table. `ratio` is lumo / reference; the target is a
// bound on the ratio unless `absolute_target` says it bounds lumo's value.
struct Row {
  std::string comparison;
  double lumo = 0;
  double reference = 0;
  std::string reference_name;
  std::string unit;
  Better better = Better::kLower;
  double target = 0;
  bool absolute_target = false;
};

inline void EmitRow(const Row& row) {
  const double ratio = row.reference > 0 ? row.lumo / row.reference : 0;
  const double checked = row.absolute_target ? row.lumo : ratio;
  const bool pass = row.better == Better::kLower ? checked <= row.target : checked >= row.target;
  const char* relation = row.better == Better::kLower ? "<=" : ">=";
  char target[48];
  std::snprintf(target, sizeof(target), "%s%g%s", relation, row.target,
                row.absolute_target ? row.unit.c_str() : "x");
  char ratio_text[32];
  std::snprintf(ratio_text, sizeof(ratio_text), "%.3g", ratio);
  std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", row.comparison.c_str(),
              FormatValue(row.lumo).c_str(), FormatValue(row.reference).c_str(),
              row.reference_name.c_str(), row.unit.c_str(), ratio_text, target,
              pass ? "PASS" : "MISS");
  std::fflush(stdout);
}

// A comparison that could not be measured; the reason goes to stderr.
inline void EmitError(const std::string& comparison, const std::string& reference_name,
                      const std::string& target, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", comparison.c_str(), reason.c_str());
  std::printf("row\t%s\t-\t-\t%s\t-\t-\t%s\tERROR\n", comparison.c_str(), reference_name.c_str(),
              target.c_str());
  std::fflush(stdout);
}

// ---- Files and packaging --------------------------------------------------------------------

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as one word of the shell.
inline std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

#if defined(LUMO_PACK_PATH) && defined(LUMO_RUNTIME_PATH)
// Packages `www` with a lumo.ini of app `id` (plus the [App] lines `more_ini`) into `out`, with
// the further lumo-pack build `options` given.
inline void Package(const std::filesystem::path& www, const std::string& id,
                    const std::filesystem::path& out, const std::string& more_ini,
                    const std::string& options = "") {
  const std::filesystem::path ini = out.parent_path() / (id + ".ini");
  WriteFile(ini, "[App]\nID=" + id + "\nName=" + id + "\nDirName=www\n" + more_ini);
  const std::string command = Quote(LUMO_PACK_PATH) + " build --ini " + Quote(ini.string()) +
                              " --app " + Quote(www.string()) + " -o " + Quote(out.string()) +
                              " --runtime " + Quote(LUMO_RUNTIME_PATH) + " " + options + " >&2";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("lumo-pack failed: " + command);
}
#endif

// Resident memory of this process in KiB, from /proc/self/status; -1 when unknown.
inline int64_t VmRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

inline uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// `size` pseudo-random bytes computed on demand: byte p is part of word p / 8,
// which depends only on the seed and the word's index, so any range can be
// read in any order and nothing is held in memory.
class PatternStream : public InputStream {
 public:
  PatternStream(uint64_t size, uint64_t seed) : size_(size), seed_(seed) {}

  uint64_t Size() const override { return size_; }

  size_t ReadAt(uint64_t offset, void* dst, size_t n) const override {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
      const uint64_t position = offset + done;
      const uint64_t word = Word(position / 8);
      const size_t skip = static_cast<size_t>(position % 8);
      const size_t take = std::min<size_t>(8 - skip, n - done);
      if (take == 8) {
        std::memcpy(out + done, &word, 8);
      } else {
        uint8_t bytes[8];
        std::memcpy(bytes, &word, 8);
        std::memcpy(out + done, bytes + skip, take);
      }
      done += take;
    }
    return n;
  }

 private:
  uint64_t Word(uint64_t index) const { return SplitMix64(seed_ + index * 0x9E3779B97F4A7C15ull); }

  uint64_t size_;
  uint64_t seed_;
};

// Takes bytes and keeps only their count.
class CountingSink : public OutputStream {
 public:
  Status Write(const void* src, size_t n) override {
    if (n) last_ ^= static_cast<const uint8_t*>(src)[n - 1];
    bytes_ += n;
    return Status::Ok();
  }
  uint64_t bytes() const { return bytes_; }

 private:
  uint64_t bytes_ = 0;
  uint8_t last_ = 0;  // touches the data so that nothing is skipped
};

// Takes bytes and compares them, in order, with what `expected` holds.
class VerifyingSink : public OutputStream {
 public:
  explicit VerifyingSink(const InputStream& expected) : expected_(expected) {}

  Status Write(const void* src, size_t n) override {
    Check(src, n);
    return Status::Ok();
  }
  void Check(const void* src, size_t n) {
    buffer_.resize(n);
    if (expected_.ReadAt(position_, buffer_.data(), n) != n ||
        std::memcmp(buffer_.data(), src, n) != 0) {
      same_ = false;
    }
    position_ += n;
  }
  // True when every byte matched and all of `expected` arrived.
  bool Matches() const { return same_ && position_ == expected_.Size(); }

 private:
  const InputStream& expected_;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;
  bool same_ = true;
};

}  // namespace lumo::bench
