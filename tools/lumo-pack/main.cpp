// lumo-pack: builds, lists and extracts packaged Lumo executables.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_api.h"
#include "build_config.h"
#include "desktop_entry_command.h"
#include "dev_command.h"
#include "packager.h"
#include "project_init.h"
#include "port/os/os_files.h"
#include "progress_bar.h"
#include "util/atomic_file.h"
#include "util/utf8_path.h"

namespace {

// Turns a command line into calls of the packaging functions and their outcome into an exit code.
// main cuts the command's name off the arguments and passes the rest to a Run function, which
// checks them, fills in what was left out, calls into lumo::pack or the bridge's text output, and
// reports. A wrong command line ends through UsageError with 2 and a failed operation through
// Failure with 1; success gives 0, except that dev passes on the runtime's own code. Results go to
// the standard output, while errors, warnings and progress go to the standard error, so piped
// output holds results alone. The commands share no mutable state.
constexpr char kUsage[] =
    "Usage:\n"
    "  lumo-pack build --ini FILE --app DIR -o OUTPUT [options]\n"
    "  lumo-pack list PACKAGED\n"
    "  lumo-pack extract PACKAGED DIR\n"
    "  lumo-pack init DIR [--name NAME] [--id ID]\n"
    "  lumo-pack dev --ini FILE --app DIR [--url URL] [--runtime FILE]\n"
    "  lumo-pack types [-o FILE]\n"
    "  lumo-pack api-reference [-o FILE]\n"
    "  lumo-pack desktop-entry PACKAGED [-o DIR | --install | --uninstall]\n"
    "  lumo-pack --help | --version\n"
    "\n"
    "build: packages the web application in DIR with its settings FILE (lumo.ini)\n"
    "into one executable OUTPUT: a copy of the runtime with an enciphered archive\n"
    "appended. The ini's [App] section must give ID, Name and DirName; the app\n"
    "folder's files go into the archive under DirName. The ID names the app's\n"
    "data folder: 1 to 64 letters, digits, '.', '-' and '_'.\n"
    "  --ini FILE                 the settings file, stored as lumo.ini\n"
    "  --app DIR                  the folder holding the web application\n"
    "  -o, --output OUTPUT        the packaged executable to write\n"
    "  --script FILE              an extra page script (entry lumo-webviewjs)\n"
    "  --target linux|windows     the system the package is for (default: this\n"
    "                             machine's); lumo-pack takes that system's runtime\n"
    "                             from beside itself or from ../share/lumo/runtimes\n"
    "  --runtime FILE             the runtime to package instead (lumo-runtime, or\n"
    "                             lumo-runtime.exe for Windows)\n"
    "  --webview2-loader FILE     stored as WebView2LoaderWin32.dll; a Windows\n"
    "                             package cannot start without it\n"
    "  --no-webview2-loader       package a Windows runtime without a loader,\n"
    "                             knowing that it cannot start on its own\n"
    "  --webview2-installer FILE  stored as WebView2Installer.exe\n"
    "  --compress                 deflates the entries that compress, for a smaller\n"
    "                             package; images, fonts, audio, video and archives\n"
    "                             (png, jpg, gif, webp, woff, mp3, mp4, zip...) stay\n"
    "                             stored, as does a file that deflating would not\n"
    "                             make smaller. Without it every entry is stored\n"
    "  --icon FILE.ico            gives a Windows runtime the images of FILE.ico\n"
    "                             as its icon (the icon group MAINICON); a Linux\n"
    "                             package stores FILE (.ico, .png or .svg) as the\n"
    "                             icon of its windows, tray and desktop entry\n"
    "  --version-info KEY=VALUE   sets a version-information value of a Windows\n"
    "                             runtime; repeat it for each key. KEY is one of\n"
    "                             CompanyName, FileDescription, FileVersion,\n"
    "                             InternalName, LegalCopyright, LegalTrademarks,\n"
    "                             OriginalFileName, ProgramID, ProductName,\n"
    "                             ProductVersion, Comments (any letter case).\n"
    "                             A value holds up to 255 characters; FileVersion\n"
    "                             and ProductVersion up to 7, such as 1.2.3.4.\n"
    "                             Keys not given are left empty, except the two\n"
    "                             versions, which stay the runtime's (its Lumo\n"
    "                             version, such as " LUMO_VERSION_QUAD ").\n"
    "\n"
    "Packing the same files with the same options gives the same bytes. Entries\n"
    "take their files' modification times, or all the time SOURCE_DATE_EPOCH gives\n"
    "(seconds since 1970-01-01 UTC) when that variable is set.\n"
    "\n"
    "list: prints every entry of a packaged executable's archive with its size.\n"
    "extract: writes every entry into DIR; names that would land outside DIR are\n"
    "refused.\n"
    "init: makes a new project in DIR (created when missing, refused when not\n"
    "empty): lumo.ini with a comment for each common key, www/ with a page that\n"
    "uses the bridge, lumo.d.ts and a README. NAME defaults to the folder's name,\n"
    "ID to one made from NAME. 'lumo-pack build' packages it as it is.\n"
    "dev: runs the app in the runtime's window straight from DIR, with no\n"
    "packing: every function works as in a package, the developer tools (F12) and\n"
    "the context menu are on, and the page reloads when a file under DIR changes.\n"
    "Page errors and failed requests are printed here; Ctrl+C ends it.\n"
    "  --url URL                  shows a dev server's page (http://localhost:5173)\n"
    "                             instead, and lets that one origin use window.lumo\n"
    "                             (in dev mode only; a package never allows it)\n"
    "  --runtime FILE             the bare runtime to run (default: beside lumo-pack)\n"
    "  --webview2-loader FILE     Windows: the engine's loader library\n"
    "types: writes the TypeScript declarations of window.lumo (lumo.d.ts) to FILE\n"
    "or the standard output.\n"
    "api-reference: writes the reference of window.lumo in Markdown.\n"
    "desktop-entry: the desktop entry of a Linux package, so that desktops list it\n"
    "in their launchers with its Name and icon and group its windows under it.\n"
    "Its file name is the app's ID as a desktop file ID (ID.desktop).\n"
    "  -o DIR                     writes ID.desktop and its icon into DIR (default:\n"
    "                             the current folder)\n"
    "  --install                  puts both into the user's data folder (\n"
    "                             $XDG_DATA_HOME, else ~/.local/share): the entry in\n"
    "                             applications/, the icon in icons/hicolor/\n"
    "  --uninstall                removes exactly what --install put there\n";

// Returns the exit code instead of exiting, so a caller can reject its arguments with a single
// return statement. Used before any work has begun, so code 2 means that the command changed
// nothing.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "lumo-pack: %s\nRun 'lumo-pack --help' for usage.\n", message.c_str());
  return 2;
}

// Expects a status that is not ok: it prints the message and returns 1 without testing it, so
// callers check ok() first.
int Failure(const lumo::Status& status) {
  std::fprintf(stderr, "lumo-pack: error: %s\n", status.message().c_str());
  return 1;
}

// The folder of a build tree holding the Windows runtime, relative to lumo-pack's own folder
// (CMake cache variable LUMO_WINDOWS_RUNTIME_DIR); empty in builds that are installed.
#ifndef LUMO_BUILD_TREE_WINDOWS_RUNTIME_DIR
#define LUMO_BUILD_TREE_WINDOWS_RUNTIME_DIR ""
#endif

// The runtime for `target` that this lumo-pack carries: beside it, installed below it, or in its
// build tree.
lumo::Status FindOwnRuntime(lumo::pack::Target target, std::string* runtime_path) {
  // The search starts from the running executable's path, not the current folder, so the result
  // does not depend on where lumo-pack is called from.
  return lumo::pack::FindRuntime(target, lumo::os::CurrentExePath(),
                                 LUMO_BUILD_TREE_WINDOWS_RUNTIME_DIR, runtime_path);
}

// SOURCE_DATE_EPOCH, when set: a whole number of seconds since 1970, as reproducible builds
// define it. A malformed value is an error, not ignored: it would silently give other bytes.
bool EntryTimeFromEnvironment(std::optional<int64_t>* time, std::string* error) {
  // An unset and an empty variable count the same: *time stays without a value, and BuildPackage
  // then dates each entry by its own file.
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return true;
  unsigned long long seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, seconds);
  // Three tests, because from_chars stops quietly at the first character that is no digit: "12x"
  // parses as 12 but leaves `at` short of `end`. A sign or leading space fails in `ec`, as does a
  // number too large for the type. The upper bound exists because a ZIP entry's DOS date counts
  // years from 1980 in seven bits, so 1980 + 127 = 2107 is the last it can hold.
  if (ec != std::errc() || at != end || seconds > 4354819199ull) {  // the last second of 2107
    *error = "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970 (up to the end of "
             "2107); it is \"" + std::string(text) + "\"";
    return false;
  }
  *time = static_cast<int64_t>(seconds);
  return true;
}

// Works in three stages: the options are read as text, then checked and completed (target, entry
// time, runtime), and only then does BuildPackage run. BuildPackage checks the files themselves,
// so this function looks only at what the command line says.
int RunBuild(const std::vector<std::string>& args) {
  lumo::pack::BuildOptions options;
  std::vector<std::string> version_info;  // KEY=VALUE as given
  std::string target;                     // as given; empty: not given
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the argument after the option as its value and moves the loop's own index past it, so
    // that the loop does not read the value as an option. The next argument is taken whatever it
    // looks like, even with a leading dash. Its parameter hides the outer `target`, which is just
    // one of the strings it may fill.
    auto value = [&](std::string* target) -> bool {
      if (i + 1 >= args.size()) return false;
      *target = args[++i];
      return true;
    };
    // Stays true for the switches that take no value; only value() can clear it.
    bool ok = true;
    // An option given twice keeps its last value, except --version-info, which adds a new string
    // to the list each time and has value() fill it in place.
    if (arg == "--ini") ok = value(&options.ini_path);
    else if (arg == "--app") ok = value(&options.app_dir);
    else if (arg == "-o" || arg == "--output") ok = value(&options.output_path);
    else if (arg == "--script") ok = value(&options.script_path);
    else if (arg == "--runtime") ok = value(&options.runtime_path);
    else if (arg == "--target") ok = value(&target);
    else if (arg == "--webview2-loader") ok = value(&options.loader_path);
    else if (arg == "--no-webview2-loader") options.no_webview2_loader = true;
    else if (arg == "--webview2-installer") ok = value(&options.installer_path);
    else if (arg == "--icon") ok = value(&options.icon_path);
    else if (arg == "--compress") options.compress = true;
    else if (arg == "--version-info") ok = value(&version_info.emplace_back());
    else return UsageError("unknown option for build: " + arg);
    // `arg` still refers to the option's own element even after value() has moved the index, so
    // the message names the option.
    if (!ok) return UsageError("option " + arg + " needs a value");
  }
  // The split is at the first '=', so "Comments=a=b" gives the key Comments and the value "a=b",
  // and "Comments=" gives an empty value. "=x" is refused for its empty key. Whether a key exists
  // or comes twice is checked later, by VersionValuesOf in the packager.
  for (const std::string& pair : version_info) {
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) {
      return UsageError("--version-info needs KEY=VALUE, such as ProductName=My App; got \"" +
                        pair + "\"");
    }
    options.version_info.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
  }
  // The tests look for empty strings, so an option given with an empty value is reported just like
  // one left out.
  if (options.ini_path.empty()) return UsageError("build needs --ini FILE (the lumo.ini to store)");
  if (options.app_dir.empty()) return UsageError("build needs --app DIR (the web application folder)");
  if (options.output_path.empty()) return UsageError("build needs -o OUTPUT (the executable to write)");
  // Without --target, options.target stays unset, and that differs from naming this machine's
  // system: BuildPackage compares the runtime's kind with the target only when one is set. A
  // Windows runtime given by --runtime on Linux therefore needs no --target.
  if (!target.empty()) {
    options.target = lumo::pack::ParseTarget(target);
    if (!options.target) return UsageError("--target is linux or windows, not \"" + target + "\"");
  }
  std::string time_error;
  // Ends with 1 rather than 2, since the fault lies in the environment and not in the arguments.
  if (!EntryTimeFromEnvironment(&options.entry_time, &time_error)) {
    return Failure(lumo::Status::InvalidArgument(time_error));
  }
  // BuildPackage requires a runtime path, so it must be settled before the call. An explicit
  // --runtime skips the search; otherwise the target decides which runtime is looked for, with
  // this machine's system as the default.
  if (options.runtime_path.empty()) {
    lumo::Status found =
        FindOwnRuntime(options.target.value_or(lumo::pack::HostTarget()), &options.runtime_path);
    if (!found.ok()) return Failure(found);
  }
  // Has to be caught here: BuildPackage would store the given loader and the switch would have no
  // effect.
  if (options.no_webview2_loader && !options.loader_path.empty()) {
    return UsageError("--webview2-loader and --no-webview2-loader contradict each other");
  }

  // The callbacks below hold `bar` by reference, so it must outlive the BuildPackage call.
  ProgressBar bar(stderr);
  lumo::pack::Progress progress;
  progress.begin = [&](const std::string& phase, uint64_t total) { bar.Begin(phase, total); };
  // `done` is the running total since the start, not the bytes added since the last call;
  // BuildPackage does the summing.
  progress.advance = [&](uint64_t done) { bar.Update(done); };
  progress.end = [&] { bar.End(); };
  lumo::pack::BuildResult result;
  lumo::Status st = lumo::pack::BuildPackage(options, progress, &result);
  // BuildPackage calls progress.end only once the archive is complete, so a build that fails
  // midway would leave the bar open without this call. End must therefore bear a second call after
  // a success, and a call with no Begin before it when an input check fails.
  bar.End();
  // Printed before the status is looked at, because a build can collect a warning, such as a
  // missing index page, and then fail on a later check.
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "lumo-pack: warning: %s\n", warning.c_str());
  }
  if (!st.ok()) return Failure(st);
  // The figures are filled in only by a successful build. The second size is that of the whole
  // output, which is the runtime's copy plus the archive. The casts make the 64-bit values match
  // %llu whatever type uint64_t is on the platform.
  std::printf("Packaged %zu entries (%llu bytes of archive) into %s (%llu bytes)\n",
              result.entries, static_cast<unsigned long long>(result.archive_bytes),
              options.output_path.c_str(), static_cast<unsigned long long>(result.output_bytes));
  return 0;
}

// Also works on a plain ZIP file: OpenPackage falls back to the whole file when it finds no
// executable image in it.
int RunList(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("list needs exactly one argument: PACKAGED");
  std::vector<lumo::pack::ListedEntry> entries;
  lumo::Status st = lumo::pack::ListPackage(args[0], &entries);
  if (!st.ok()) return Failure(st);
  for (const auto& entry : entries) {
    // The size is the uncompressed one, right-aligned in 12 columns so that the names line up.
    // Folders are entries too, so they are printed and counted in the total below.
    std::printf("%12llu  %s\n", static_cast<unsigned long long>(entry.size), entry.name.c_str());
  }
  std::printf("%zu entries\n", entries.size());
  return 0;
}

// Accepts PACKAGED and the options in any order, which is why the checks for a missing package and
// for clashing actions wait until the loop is over.
int RunDesktopEntry(const std::vector<std::string>& args) {
  lumo::pack::DesktopEntryOptions options;
  // Counts the options that choose what to do, so that two of them can be refused even though
  // options.action would keep only the last. "--install --uninstall" gives 2, and so does "-o A -o
  // B".
  int actions = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--install") {
      options.action = lumo::pack::DesktopEntryAction::kInstall;
      ++actions;
    } else if (arg == "--uninstall") {
      options.action = lumo::pack::DesktopEntryAction::kUninstall;
      ++actions;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= args.size()) return UsageError("option " + arg + " needs a value");
      options.output_dir = args[++i];
      // -o counts as an action although it sets only the folder; this is what makes "-o DIR
      // --install" an error.
      ++actions;
    } else if (arg.rfind("-", 0) == 0) {
      // rfind with position 0 can match only at the start, so this is a prefix test. A package
      // whose name begins with a dash has to be given with a path, such as ./-app.
      return UsageError("unknown option for desktop-entry: " + arg);
    } else if (options.packaged.empty()) {
      options.packaged = arg;
    } else {
      return UsageError("desktop-entry takes one PACKAGED; got \"" + arg + "\" as well");
    }
  }
  if (options.packaged.empty()) return UsageError("desktop-entry needs PACKAGED (a Linux package)");
  if (actions > 1) return UsageError("desktop-entry takes one of -o DIR, --install, --uninstall");
  // Only installing and uninstalling touch the user's data folder. Writing to a chosen folder
  // skips the lookup, so it cannot fail for want of a data home.
  if (options.action != lumo::pack::DesktopEntryAction::kWrite) {
    lumo::Status st = lumo::pack::UserDataHome(&options.data_home);
    if (!st.ok()) return Failure(st);
    options.system_data_dirs = lumo::pack::SystemDataDirs();
  }
  lumo::pack::DesktopEntryResult result;
  lumo::Status st = lumo::pack::RunDesktopEntry(options, &result);
  // As in RunBuild, warnings come before the status check so that a failed run still shows them.
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "lumo-pack: warning: %s\n", warning.c_str());
  }
  if (!st.ok()) return Failure(st);
  const char* verb =
      options.action == lumo::pack::DesktopEntryAction::kUninstall ? "Removed" : "Wrote";
  // For --uninstall the list holds the files that were removed, hence the verb chosen above.
  for (const std::string& file : result.files) std::printf("%s %s\n", verb, file.c_str());
  return 0;
}

// ExtractPackage checks the names of all entries before it creates anything, so one bad name stops
// the extraction with nothing written. A failure later on leaves the files already extracted in
// place.
int RunExtract(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("extract needs two arguments: PACKAGED DIR");
  // Counts files only: folder entries are created but not added, so the number can be lower than
  // the total that list prints for the same package.
  size_t files = 0;
  lumo::Status st = lumo::pack::ExtractPackage(args[0], args[1], &files);
  if (!st.ok()) return Failure(st);
  std::printf("Extracted %zu files into %s\n", files, args[1].c_str());
  return 0;
}

// Leaves name and id empty when they are not given and passes them on like that; InitProject has
// to work out the defaults.
int RunInit(const std::vector<std::string>& args) {
  lumo::pack::InitOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Both options share one branch: the conditional expression below yields the string itself,
    // not a copy, so the assignment lands in the chosen field.
    if (arg == "--name" || arg == "--id") {
      if (i + 1 >= args.size()) return UsageError("option " + arg + " needs a value");
      (arg == "--name" ? options.name : options.id) = args[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option for init: " + arg);
    } else if (options.dir.empty()) {
      options.dir = arg;
    } else {
      return UsageError("init takes one folder; got also " + arg);
    }
  }
  if (options.dir.empty()) return UsageError("init needs a folder: lumo-pack init DIR");
  std::vector<std::string> written;
  lumo::Status st = lumo::pack::InitProject(options, &written);
  if (!st.ok()) return Failure(st);
  std::printf("Made a new project in %s:\n", options.dir.c_str());
  for (const std::string& path : written) std::printf("  %s\n", path.c_str());
  // The paths in both commands are relative to the new project's folder, so the second one is also
  // meant to be run after the cd.
  std::printf("Run it:      cd %s && lumo-pack dev --ini lumo.ini --app www\n"
              "Package it:  lumo-pack build --ini lumo.ini --app www -o app\n",
              options.dir.c_str());
  return 0;
}

// Every option here takes a value, unlike in RunBuild, so the chain only picks the destination and
// a single check and assignment serve them all.
int RunDevCommand(const std::vector<std::string>& args) {
  lumo::pack::DevOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* target = nullptr;
    if (arg == "--ini") target = &options.ini_path;
    else if (arg == "--app") target = &options.app_dir;
    else if (arg == "--url") target = &options.url;
    else if (arg == "--runtime") target = &options.runtime_path;
    else if (arg == "--webview2-loader") target = &options.loader_path;
    else return UsageError("unknown option for dev: " + arg);
    // Past this point `target` is never null, since an unknown option has already returned.
    if (i + 1 >= args.size()) return UsageError("option " + arg + " needs a value");
    *target = args[++i];
  }
  if (options.ini_path.empty()) return UsageError("dev needs --ini FILE (the lumo.ini)");
  // Needed even with --url, where the page comes from a dev server.
  if (options.app_dir.empty()) return UsageError("dev needs --app DIR (the web application folder)");
  if (options.runtime_path.empty()) {
    // Dev mode runs this machine's own runtime, found as build finds it.
    lumo::Status found = FindOwnRuntime(lumo::pack::HostTarget(), &options.runtime_path);
    if (!found.ok()) return Failure(found);
  }
  // Reaches the caller only when RunDev itself succeeded. A 1 or 2 from this command can therefore
  // also be the runtime's own exit code, not just that of Failure or UsageError.
  int exit_code = 0;
  lumo::Status st = lumo::pack::RunDev(options, &exit_code);
  if (!st.ok()) return Failure(st);
  return exit_code;
}

// Writes generated text to `-o FILE`, or to the standard output without it.
int RunWriteText(const std::string& command, const std::vector<std::string>& args,
                 const std::string& text) {
  if (args.empty()) {
    // Writes the text by its length, with no format string and no added newline, so the output
    // holds exactly the generated bytes.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  // Exactly two arguments are allowed, so a lone -o and anything after FILE are both refused.
  if (args.size() != 2 || (args[0] != "-o" && args[0] != "--output")) {
    return UsageError(command + " takes only -o FILE");
  }
  lumo::Status st = lumo::WriteFileAtomically(args[1], text);
  if (!st.ok()) return Failure(st);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program's name, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    return UsageError(
        "a command is needed: build, list, extract, init, dev, types, api-reference or "
        "desktop-entry");
  }
  // A copy, not a reference: the erase on the next line shifts the elements, and a reference would
  // then name the command's first argument. With the command gone, each Run function finds its own
  // arguments from index 0.
  const std::string command = args[0];
  args.erase(args.begin());
  // Help is recognised only in the command's place; "lumo-pack build --help" reaches RunBuild and
  // is an unknown option there. Help that was asked for goes to the standard output with code 0,
  // unlike the hint UsageError prints.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("lumo-pack %s\n", LUMO_VERSION);
    return 0;
  }
  if (command == "build") return RunBuild(args);
  if (command == "list") return RunList(args);
  if (command == "extract") return RunExtract(args);
  if (command == "init") return RunInit(args);
  if (command == "dev") return RunDevCommand(args);
  // The text is generated before RunWriteText checks the arguments, and `command` goes along only
  // to name the command in its usage error.
  if (command == "types") return RunWriteText(command, args, lumo::BridgeTypeScriptDeclarations());
  if (command == "api-reference") return RunWriteText(command, args, lumo::BridgeApiReference());
  if (command == "desktop-entry") return RunDesktopEntry(args);
  return UsageError("unknown command: " + command);
}
