// The runtimes lumo-pack packages: which system each is for, and where lumo-pack finds them
// when no --runtime is given. The search is relative to lumo-pack's own executable, so it holds
// in the build tree, installed under a prefix (bin/ and share/lumo/runtimes/), and wherever such
// a tree is unpacked (a .deb taken apart with dpkg -x, the npm package):
//
//   1. beside lumo-pack itself (the build tree's bin folder holds its own platform's runtime);
//   2. ../share/lumo/runtimes/ from lumo-pack's folder (installed: both runtimes);
//   3. a folder of the build tree given at configure time, relative to lumo-pack's folder: the
//      Windows runtime of a MinGW build folder (CMake cache variable LUMO_WINDOWS_RUNTIME_DIR).
//
// Pure functions over paths and files; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace lumo::pack {

// The system a package is built for, which decides the runtime it carries.
enum class Target { kLinux, kWindows };

// The machine's own system: the target when none is asked for.
Target HostTarget();
// "linux" or "windows", as --target spells them.
std::string_view TargetName(Target target);
// The target named `name` (as --target takes it); empty for any other name.
std::optional<Target> ParseTarget(std::string_view name);
// "Linux" or "Windows", for messages.
std::string SystemName(Target target);
// The runtime's file name: lumo-runtime, or lumo-runtime.exe for Windows.
std::string_view RuntimeFileName(Target target);

// What a runtime file is, from its first bytes: a Windows (PE) or Linux (ELF) executable; empty
// when it is neither or cannot be read.
std::optional<Target> RuntimeKind(const std::string& runtime_path);

// The runtime files tried for `target`, in order, for a lumo-pack at `pack_exe`.
// `build_tree_dir` is the configured build-tree folder (step 3), relative to lumo-pack's folder
// or absolute; empty for none. It is searched for the Windows runtime only.
std::vector<std::string> RuntimeCandidates(Target target, const std::string& pack_exe,
                                           const std::string& build_tree_dir);

// The first candidate that is a file. NotFound, naming every folder searched, when none is.
Status FindRuntime(Target target, const std::string& pack_exe, const std::string& build_tree_dir,
                   std::string* runtime_path);

}  // namespace lumo::pack
