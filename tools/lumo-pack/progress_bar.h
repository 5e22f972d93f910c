// A one-line progress bar on a terminal; silent when the stream is not one.
// Redraws only when the shown percentage changes. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "port/os/os_files.h"

class ProgressBar {
 public:
  // The terminal check is made once, here; when it fails, the phase state is still kept but
  // nothing is printed.
  explicit ProgressBar(std::FILE* out) : out_(out), enabled_(lumo::os::IsTerminal(out)) {}

  void Begin(const std::string& phase, uint64_t total) {
    // Finishes the line of a phase left open, so the new one starts on its own line.
    End();
    phase_ = phase;
    total_ = total;
    // No percentage equals -1, so Update(0) draws at once.
    shown_ = -1;
    active_ = true;
    Update(0);
  }

  void Update(uint64_t done) {
    if (!enabled_ || !active_) return;
    // A total of zero shows as complete. Otherwise 50 of 200 bytes gives 25, which fills 25 * 30 /
    // 100 = 7 of the 30 cells.
    const int percent = total_ ? static_cast<int>(done * 100 / total_) : 100;
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(out_, "\r%-10s [%s%s] %3d%%  %.1f / %.1f MiB", phase_.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent,
                 static_cast<double>(done) / 1048576.0, static_cast<double>(total_) / 1048576.0);
    std::fflush(out_);
  }

  // Draws the full bar unless 100% is already shown. Clearing active_ makes a second call do
  // nothing.
  void End() {
    if (enabled_ && active_) {
      Update(total_);
      std::fputc('\n', out_);
    }
    active_ = false;
  }

 private:
  std::FILE* out_;
  bool enabled_;
  bool active_ = false;
  std::string phase_;
  uint64_t total_ = 0;
  int shown_ = -1;
};
