// Runs a shell command as a user would type it and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace lumo::testing {

struct RunResult {
  int exit_code;
  std::string output;  // stdout and stderr together
};

inline RunResult RunCommand(const std::string& command) {
  RunResult result{-1, {}};
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// `s` in single quotes for the shell; `s` must hold no single quote.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace lumo::testing
