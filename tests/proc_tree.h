// Linux process helpers for the test and benchmark programs that watch the
// runtime's processes (the runtime and WebKit's helper processes below it):
// parents, every process, and a process tree, all read from /proc.
// Header only; any thread.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumo::proc {

inline std::string ReadProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent's pid from /proc/PID/stat; -1 when the process is gone. The command name there may
// hold spaces and parentheses, so the fields are counted from the last ')'.
inline pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

inline std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(std::stoi(name));
    }
  }
  return pids;
}

// `root` and every process below it.
inline std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> links;  // pid, parent
  for (pid_t pid : AllPids()) links.push_back({pid, ParentOf(pid)});
  std::vector<pid_t> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : links) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// The WebKit web process below `root` (a child, or a grandchild when a sandbox helper sits
// between them); -1 when there is none.
inline pid_t WebProcessOf(pid_t root) {
  for (pid_t pid : AllPids()) {
    // The kernel keeps 15 characters of the name: "WebKitWebProces".
    if (ReadProcFile(pid, "comm").rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = ParentOf(pid), hops = 0; up > 1 && hops < 4; up = ParentOf(up), ++hops) {
      if (up == root) return pid;
    }
  }
  return -1;
}

}  // namespace lumo::proc
