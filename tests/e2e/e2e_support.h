// Helpers of the end-to-end tests: child processes with their own
// environment, shell commands whose output the test reads, and the shown
// windows found by their titles (Xlib).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumo::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment of a packaged app the test starts: English messages, no accessibility bus,
// a home of its own under `home` (ending with '/': config, data, cache and the runtime folder
// for the instance lock, so runs never meet the machine's or each other's) and no system bus.
// Tests add or override entries after it (a later entry wins).
inline Environment PackagedAppEnvironment(const std::string& home) {
  std::filesystem::create_directories(home + "cache");
  return {{"LANG", "en_US.UTF-8"},
          {"LC_ALL", ""},
          {"NO_AT_BRIDGE", "1"},
          {"HOME", home},
          {"XDG_RUNTIME_DIR", home},
          {"XDG_CONFIG_HOME", home + "config"},
          {"XDG_DATA_HOME", home + "data"},
          {"XDG_CACHE_HOME", home + "cache"},
          {"MESA_SHADER_CACHE_DISABLE", "true"},
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumo-e2e-system-bus"}};
}

// A child process of the test, killed when the object goes unless it ended.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& env) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code once the process ended within `timeout`, else -1.
  int WaitExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// The command's standard output, without trailing blanks and line breaks.
inline std::string Shell(const std::string& command) {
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

// ---- Windows, read from the X server -----------------------------------------------------------

// The ids (in decimal, as xdotool takes them) of the shown windows whose title matches the
// regular expression `pattern` (searched, ignoring case, as xdotool --name does), read from the X
// server. A window that goes away during the search is skipped: xdotool dies of the X error such
// a window causes, and its search then finds nothing, which made tests fail at random whenever
// another test's windows were closing.
std::vector<std::string> FindWindows(const std::string& pattern);  // x11_windows.cpp

// A window's WM_CLASS: its instance name and its class ("" and "" when it has none).
std::pair<std::string, std::string> WindowClass(const std::string& window);  // x11_windows.cpp

// One picture of a window's _NET_WM_ICON: its size and the colour (0xAARRGGBB) of its middle
// pixel.
struct WindowIconPicture {
  unsigned long width;
  unsigned long height;
  uint32_t middle;
};
std::vector<WindowIconPicture> WindowIcon(const std::string& window);  // x11_windows.cpp

// The id of the process that owns the window (_NET_WM_PID), or 0.
pid_t WindowProcess(const std::string& window);  // x11_windows.cpp

// The id of the first shown window whose title matches the regular expression `pattern`,
// waiting up to `seconds`; "" if none appears.
inline std::string WaitForWindow(const std::string& pattern, int seconds = 15) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    const std::vector<std::string> found = FindWindows(pattern);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

inline std::string WindowTitle(const std::string& window) {
  return Shell("xdotool getwindowname " + window + " 2>/dev/null");
}

// Waits up to 20 s until the window's title matches the regular expression `pattern` and answers
// the title (the last one seen when it never matched).
inline std::string WaitForTitle(const std::string& window, const std::string& pattern) {
  const std::regex wanted(pattern);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string title;
  while (std::chrono::steady_clock::now() < deadline) {
    title = WindowTitle(window);
    if (std::regex_search(title, wanted)) return title;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return title;
}

}  // namespace lumo::testing
