// POSIX implementation of the OS process facilities: /bin/sh -c started with posix_spawn, its
// standard output and standard error read from one pipe.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "port/os/os_error.h"
#include "port/os/os_process.h"
#include "util/utf8.h"

// Closing every inherited descriptor in the child without a window for another thread to open
// one needs the spawn action below (glibc 2.34).
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error "RunShellCommand needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or later)"
#endif

extern char** environ;

namespace lumo::os {
namespace {

constexpr char kShell[] = "/bin/sh";
constexpr size_t kReadChunk = 64 * 1024;

// Closes a descriptor once, whatever path leaves the function.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Moves a pipe end above the standard descriptors. When this process runs with one of them
// closed, pipe2 may hand out 1 or 2, and a dup2 onto the same number in the child would keep
// its close-on-exec flag and close the command's output.
int AboveStandardFds(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// Reads until end of file. The string grows geometrically, so large output costs linear time.
void ReadAll(int fd, std::string* bytes) {
  size_t used = 0;
  for (;;) {
    if (bytes->size() - used < kReadChunk) {
      bytes->resize(std::max(bytes->size() * 2, used + kReadChunk));
    }
    const ssize_t n = read(fd, bytes->data() + used, bytes->size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  bytes->resize(used);
}

void WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Status RunShellCommand(const port::CommandSpec& request, std::string* output) {
  output->clear();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return PosixError("Cannot create a pipe for the command", errno);
  Fd read_end(AboveStandardFds(ends[0]));
  Fd write_end(AboveStandardFds(ends[1]));
  if (read_end.get() < 0 || write_end.get() < 0) {
    return PosixError("Cannot create a pipe for the command", errno);
  }

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    return Status::IOError("Cannot prepare the command's process");
  }
  // The command's output and errors into the pipe, the folder it runs in, then nothing else
  // of this process: the pipe's own ends, lock files and other threads' descriptors stay here.
  int error = posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  if (error == 0) {
    error = posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDERR_FILENO);
  }
  if (error == 0 && !request.working_folder.empty()) {
    error = posix_spawn_file_actions_addchdir_np(actions.get(), request.working_folder.c_str());
  }
  if (error == 0) {
    error = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  }
  // Ignored signals and the blocked mask survive exec: the command starts from the defaults,
  // so that a pipeline inside it ends on SIGPIPE as it would from a terminal.
  sigset_t all_signals;
  sigset_t no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  if (error == 0) error = posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
  if (error == 0) error = posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  if (error == 0) {
    error =
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (error != 0) return PosixError("Cannot prepare the command's process", error);

  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string command = request.command;  // posix_spawn takes non-const argument strings
  char* argv[] = {shell, dash_c, command.data(), nullptr};
  pid_t pid = 0;
  error = posix_spawn(&pid, kShell, actions.get(), attributes.get(), argv, environ);
  if (error != 0) {
    if (!request.working_folder.empty()) {
      return PosixError("Cannot start the command in \"" + request.working_folder + "\"", error);
    }
    return PosixError("Cannot start " + std::string(kShell), error);
  }
  // Only the child holds the write end now, so the read ends when the command and everything
  // it started have closed their output.
  write_end.Reset();
  std::string bytes;
  ReadAll(read_end.get(), &bytes);
  read_end.Reset();
  WaitForExit(pid);
  *output = ToValidUtf8(bytes);
  return Status::Ok();
}

namespace {

// The program RunProgram waits for, to which a SIGTERM of this process is passed on.
volatile sig_atomic_t running_program = 0;

void PassOnTerminate(int) {
  if (running_program > 0) kill(static_cast<pid_t>(running_program), SIGTERM);
}

}  // namespace

Status RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  int* exit_code) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&name](const auto& pair) { return pair.first == name; });
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The program starts with the default handling of the signals this process changes below.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  struct sigaction ignore {}, pass_on {}, old_int {}, old_term {};
  ignore.sa_handler = SIG_IGN;
  pass_on.sa_handler = &PassOnTerminate;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGTERM, &pass_on, &old_term);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  Status status;
  if (spawned != 0) {
    status = PosixError("starting " + program, spawned);
  } else {
    running_program = pid;
    int wait_status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    running_program = 0;
    if (waited < 0) {
      status = PosixError("waiting for " + program, errno);
    } else if (WIFSIGNALED(wait_status)) {
      *exit_code = 128 + WTERMSIG(wait_status);
    } else {
      *exit_code = WEXITSTATUS(wait_status);
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return status;
}

bool EngineRuntimeInstalled(const std::string& /*loader_library_path*/) { return true; }

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace lumo::os
