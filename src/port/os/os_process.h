// Operating-system process facilities used by the portable core: running a command line through
// the system's command interpreter and collecting what it writes, asking the browser engine's
// loader library whether its runtime is installed, and the one question about links that
// deleting a folder tree needs and std::filesystem cannot answer on Windows. One implementation
// per OS (posix, win32); the ports and SysUtils call these instead of the OS.
// Every function may be called from any thread; each call owns the handles it opens and closes
// them before it returns.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::os {

// Runs `request.command` through the command interpreter (POSIX: /bin/sh -c, Windows:
// cmd.exe /C) in `request.working_folder` (the caller's current folder when empty). Standard
// output and standard error go into one pipe, interleaved as the command writes them; standard
// input is this process's. Reads until the pipe closes, then waits for the command to end.
// *output receives the text as valid UTF-8: POSIX takes the bytes as UTF-8, Windows decodes
// them from the ANSI code page; ill-formed sequences become U+FFFD. The command's exit code is
// not a failure. A command that cannot be started (a working folder that does not exist, no
// interpreter) answers a failed Status with the reason and empty output.
// POSIX: the command inherits no descriptor of this process but the standard three (lock files
// and pipes of other threads stay private), and its signal handling starts from the defaults.
// Windows: `request.show_window` shows the command's console window, else it is hidden.
Status RunShellCommand(const port::CommandSpec& request, std::string* output);

// Runs `program` with `arguments` in this process's environment plus `environment` (which
// replaces variables of the same name), with this process's standard streams, and waits for it
// to end; *exit_code is its exit status, or 128 plus the signal's number when a signal ended it
// (as shells report it). Ctrl+C in the terminal reaches the program, which shares the terminal;
// meanwhile this process lets the program decide how to end and reports that (POSIX: SIGINT is
// ignored here and SIGTERM passed on; Windows: the console's Ctrl+C is handled as nothing).
// A program that cannot be started answers a failed Status with the reason.
Status RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  int* exit_code);

// Windows: `arguments` as one command line: each is quoted, where it needs quotes, so that the
// system's parser (CommandLineToArgvW, the C run-time's) reads exactly it back: backslashes are
// doubled only before a quote, quotes are escaped, an empty argument is "".
std::string QuoteCommandLine(const std::vector<std::string>& arguments);

// Whether the web view engine's runtime is installed, asked of its loader library at
// `loader_library_path`. Windows: false when the file does not exist, is not a loadable library
// or lacks the version export, or when the export answers no version; the library is unloaded
// again. POSIX builds link their engine into the executable, so there is nothing to install:
// the answer is always true and the path is not looked at.
bool EngineRuntimeInstalled(const std::string& loader_library_path);

// Whether `path` itself (not what it points to) is a symbolic link, or on Windows a symbolic
// link or a junction (mount point). False when nothing exists there.
bool IsSymbolicLink(const std::string& path);

}  // namespace lumo::os
