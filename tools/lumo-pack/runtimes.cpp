/*
 * Maps a target system to its names and finds the runtime executable to package for it.
 * FindRuntime takes the ordered paths from RuntimeCandidates and returns the first that is a
 * regular file, without looking at its contents. RuntimeKind is the separate check that reads a
 * file's leading bytes to tell which system it is for.
 */
#include "runtimes.h"

#include <filesystem>
#include <system_error>

#include "util/stream.h"
#include "util/utf8_path.h"

namespace fs = std::filesystem;

namespace lumo::pack {

Target HostTarget() {
#ifdef _WIN32
  return Target::kWindows;
#else
  return Target::kLinux;
#endif
}

std::string_view TargetName(Target target) {
  return target == Target::kWindows ? "windows" : "linux";
}

std::optional<Target> ParseTarget(std::string_view name) {
  // Compares against TargetName, so parsing and printing cannot drift apart. The match is exact:
  // "Windows" is not accepted.
  for (Target target : {Target::kLinux, Target::kWindows}) {
    if (name == TargetName(target)) return target;
  }
  return std::nullopt;
}

std::string SystemName(Target target) { return target == Target::kWindows ? "Windows" : "Linux"; }

std::string_view RuntimeFileName(Target target) {
  return target == Target::kWindows ? "lumo-runtime.exe" : "lumo-runtime";
}

// No value means either that the file could not be opened or that its format is not recognized.
std::optional<Target> RuntimeKind(const std::string& runtime_path) {
  FileInputStream runtime;
  if (!runtime.Open(runtime_path).ok()) return std::nullopt;
  char magic[4] = {};
  const size_t n = runtime.ReadAt(0, magic, sizeof(magic));
  if (n >= 2 && magic[0] == 'M' && magic[1] == 'Z') return Target::kWindows;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  if (n == 4 && std::string_view(magic, 4) ==
                    "\x7f"
                    "ELF")
    return Target::kLinux;
  return std::nullopt;
}

std::vector<std::string> RuntimeCandidates(Target target, const std::string& pack_exe,
                                           const std::string& build_tree_dir) {
  const fs::path self_dir = PathFromUtf8(pack_exe).parent_path();
  std::vector<fs::path> folders = {self_dir, self_dir / ".." / "share" / "lumo" / "runtimes"};
  if (target == Target::kWindows && !build_tree_dir.empty()) {
    folders.push_back(self_dir / PathFromUtf8(build_tree_dir));  // an absolute one replaces
  }
  std::vector<std::string> candidates;
  for (const fs::path& folder : folders) {
    // For /usr/bin/lumo-pack the second folder normalizes to /usr/share/lumo/runtimes, which also
    // keeps ".." out of the error message.
    candidates.push_back(PathToUtf8(
        (folder / PathFromUtf8(std::string(RuntimeFileName(target)))).lexically_normal()));
  }
  return candidates;
}

Status FindRuntime(Target target, const std::string& pack_exe, const std::string& build_tree_dir,
                   std::string* runtime_path) {
  const std::vector<std::string> candidates = RuntimeCandidates(target, pack_exe, build_tree_dir);
  std::string searched;
  for (const std::string& candidate : candidates) {
    // With an error code instead of an exception, a folder that cannot be examined counts as a
    // miss and the search goes on.
    std::error_code ec;
    if (fs::is_regular_file(PathFromUtf8(candidate), ec)) {
      *runtime_path = candidate;
      return Status::Ok();
    }
    const std::string folder = PathToUtf8(PathFromUtf8(candidate).parent_path());
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  return Status::NotFound("No " + SystemName(target) +
                          " runtime for --target " + std::string(TargetName(target)) + ": " +
                          std::string(RuntimeFileName(target)) + " is in none of " + searched +
                          ". Give --runtime FILE, or install Lumo with both runtimes");
}

}  // namespace lumo::pack
