// System utilities of the runtime and the packager: byte sizes for people, path arithmetic with
// either system's rules, listing and sizing folders, deleting folder trees, removing a UTF-8 byte
// order mark from a file, running a command line and collecting its output, starting a program
// elevated and waiting for it with the user interface alive, and probing for the browser
// engine's runtime.
//
// SysUtils is a set of static functions with no state of its own; it is never instantiated.
// Paths and texts are UTF-8. The functions reach the operating system only through port/os and
// std::filesystem, and the shell only through the Platform they are given. Path functions that
// take a PathRules (util/path_rules.h) apply that system's rules, so each system's rules can be
// checked on any build; the default is the rules of this build.
// Threads: everything may be called from any thread except the functions that take a Platform,
// which belong to the user-interface thread (GetDosOutput excepted: RunCommandOutput is safe
// anywhere). ShellExecAsAdminAndWait and WaitForExitPumping run pending user-interface events
// while they wait, so other handlers can run during the call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/port.h"
#include "util/path_rules.h"
#include "util/status.h"

namespace lumo {

class SysUtils {
 public:
  SysUtils() = delete;

  // The exit code a process reports while it is still running (Windows STILL_ACTIVE).
  static constexpr uint32_t kStillActive = 259;

  // ---- Sizes and text ----

  // A size for people: above 1073741824 bytes in GB, above 1048576 in MB, above 1024 in KB,
  // else in bytes (the comparisons are strict: 1024 gives "1024 bytes", 1048576 "1024 KB").
  // The number has at most two decimals, rounded half away from zero, without trailing zeros,
  // and no digit for a zero integer part: 1536 gives "1.5 KB", 1073741825 "1 GB", 0 gives
  // " bytes". Negative sizes are shown in bytes ("-5 bytes").
  static std::string FormatByteSize(int64_t bytes, char decimal_separator = '.');

  // ---- Path arithmetic (lexical: the file system is not asked) ----

  // Whether `path` has a drive part (kWindows, see PathRules) or starts with "/" (kPosix).
  // "\x" and "C" have none; "C:x" has one.
  static bool IsAbsolutePath(const std::string& path, PathRules rules = kNativePathRules);

  // `path` with "." segments and repeated separators removed and each ".." taking away the
  // segment before it; a ".." never climbs above the root (drive, share or "/"), and leading
  // ".." of a relative path are kept. Separators become the rules' delimiter; a trailing one is
  // kept. A relative path that resolves to nothing gives ".".
  static std::string CanonicalizePath(const std::string& path, PathRules rules = kNativePathRules);

  // A relative `file_name` (one with no root: no drive and no leading separator) is joined to
  // `base_dir`; then the result is canonicalised. An absolute name is only canonicalised, and
  // so is a relative one when `base_dir` is empty. ("..\a.txt", "C:\x\y") gives "C:\x\a.txt".
  static std::string ExpandFileNameRelBaseDir(const std::string& file_name,
                                              const std::string& base_dir,
                                              PathRules rules = kNativePathRules);

  // The folder that holds `path`, with a trailing delimiter: "C:\x\y" gives "C:\x\", a root
  // gives itself. A relative path is first taken below this process's current folder when
  // `rules` are this build's own; with the other system's rules it stays relative.
  static std::string GetParentDirPath(const std::string& path, PathRules rules = kNativePathRules);

  // Whether the file name `name` matches `mask`: "*" stands for any run of characters, "?" for
  // exactly one character (code point). A mask ending in ".*" also matches a name without a dot
  // by its part before ".*", so "*.*" matches every name, as on Windows. An empty mask matches
  // every name.
  static bool MatchesFileMask(const std::string& name, const std::string& mask,
                              PathRules rules = kNativePathRules);

  // ---- Files and folders ----

  // Size in bytes of the file at `file_path` (full 64-bit sizes); 0 for a folder or another
  // object that is not a regular file; -1 when nothing exists there. Symbolic links are
  // followed.
  static int64_t GetSizeOfFile(const std::string& file_path);

  // Clears *file_list, then, when `root_dir` is a folder, adds the full paths of its entries
  // whose names match `file_mask` (see MatchesFileMask): with `include_dirs` first the
  // sub-folders, then the other entries. Top level only; "." and ".." are never listed; within
  // each group the order is the file system's.
  static void GetDirectoryFiles(const std::string& root_dir, bool include_dirs,
                                std::vector<std::string>* file_list,
                                const std::string& file_mask = "*.*");

  // Number of top-level sub-folders of `dir_path`; 0 when it is not a folder.
  static int64_t GetSubdirectoriesCount(const std::string& dir_path);

  // Sum of GetSizeOfFile over GetDirectoryFiles(dir_path, include_subdirs): top level only,
  // a sub-folder adds 0. 0 when `dir_path` is not a folder.
  static int64_t GetSizeOfDir(const std::string& dir_path, bool include_subdirs);

  // Removes a leading UTF-8 byte order mark (EF BB BF) from the file, in place. A file without
  // the mark is left byte for byte unchanged; a file of exactly the mark becomes empty. Fails
  // when the file cannot be opened for reading and writing, is shorter than 3 bytes, or cannot
  // be written back.
  static Status RemoveUTFBoomFromFile(const std::string& file_path);

  // Deletes the folder `dir_path` with everything in it, permanently and without asking. A
  // symbolic link (or Windows junction) inside the tree is removed as a link: what it points
  // to is never entered. When `dir_path` itself is such a link to a folder, the link is removed.
  // Deletion goes on past an entry that cannot be removed; the answer is true when the folder
  // is gone, false when it did not exist, is not a folder, or could not be removed completely.
  static bool DeleteDirectory(const std::string& dir_path);

  // ---- Processes ----

  // Runs `command_line` through the system's command interpreter (cmd.exe /C, /bin/sh -c) in
  // `working_dir` (the current folder when empty) and answers everything it wrote to standard
  // output and standard error, interleaved as written, as UTF-8; empty when it could not be
  // started. Blocks until the command has ended.
  static std::string GetDosOutput(port::Platform& platform, const std::string& command_line,
                                  const std::string& working_dir, bool show_window);

  // The waiting loop of an elevated start: runs the platform's pending user-interface events,
  // then asks `poll_exit_code` for the exit code (nullopt or kStillActive: still running), and
  // repeats, a few milliseconds apart, while the process runs and `terminating` answers false.
  // Answers the last code read: kStillActive when the wait ended because the application is
  // terminating.
  static uint32_t WaitForExitPumping(port::Platform& platform,
                                     const std::function<std::optional<uint32_t>()>& poll_exit_code,
                                     const std::function<bool()>& terminating);

  // Starts `file_path` with administrator rights (the user is asked), hidden, with the
  // parameter text `params` (split as SplitCommandLine does), and waits for its end while the
  // port keeps the user interface alive. Answers its exit code, or 0 at once when it could not
  // be started or the user declined.
  static uint32_t ShellExecAsAdminAndWait(port::Platform& platform, const std::string& file_path,
                                          const std::string& params);

  // The arguments of a Windows command-line text, as a C program's start-up code splits it:
  // blanks and tabs separate outside double quotes; a double quote opens or closes a quoted
  // part; 2n backslashes before a quote give n backslashes, 2n+1 give n and a literal quote;
  // other backslashes are plain. An empty or blank text gives no arguments.
  static std::vector<std::string> SplitCommandLine(const std::string& params);

  // Whether the browser engine's runtime is installed. Windows: true when the loader library at
  // `edge_loader_dll_path` exists, loads, and its version export, asked with no browser folder,
  // answers a non-empty version; false otherwise, including for a file that is not a loadable
  // library. Other systems link their engine into the executable, so nothing needs installing:
  // the answer is always true there.
  static bool CheckEdgeIsInstalled(const std::string& edge_loader_dll_path);
};

}  // namespace lumo
