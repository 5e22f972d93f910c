// The accessibility driver (a11y_driver.py beside this file) as the C++ tests call it. The test
// program runs under with-accessibility-bus.sh, which exports AT_SPI_BUS_ADDRESS; the GTK
// programs it drives publish their widgets there unless NO_AT_BRIDGE=1 is in their environment.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumo::testing {

// The driver's command line for the steps (see a11y_driver.py for the steps it knows).
inline std::vector<std::string> A11yDriverArgv(const std::vector<std::string>& steps) {
  std::vector<std::string> argv{"/usr/bin/python3",
                                std::string(LUMO_TEST_SOURCE_DIR) + "/desktop_support/a11y_driver.py"};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return argv;
}

// `text` as one word of a step (the driver splits steps as a POSIX shell would).
inline std::string A11yQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Whether the test runs with an accessibility bus to drive windows through.
inline bool HasA11yBus() { return std::getenv("AT_SPI_BUS_ADDRESS") != nullptr; }

// Runs the driver until it ends: "" when every step was done, else what it said went wrong.
inline std::string DriveA11y(const std::vector<std::string>& steps) {
  if (!HasA11yBus()) return "no accessibility bus: run the test under with-accessibility-bus.sh";
  std::string command;
  for (const std::string& word : A11yDriverArgv(steps)) command += A11yQuote(word) + " ";
  command += "2>&1";
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "the driver could not be started";
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return out.empty() ? "the driver failed" : out;
}

}  // namespace lumo::testing
