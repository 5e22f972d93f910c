/*
 * Carries out path arithmetic, folder listing, tree deletion, size formatting and process starts,
 * keeping no state between calls. Path functions rest on RootOf, which splits off the root;
 * ExpandFileNameRelBaseDir and GetParentDirPath first build a longer path, then let
 * CanonicalizePath resolve its "..". Folder sizes flow from GetDirectoryFiles, which filters names
 * through MatchesFileMask, into GetSizeOfFile for each entry. DeleteDirectory trims and checks its
 * argument before RemoveTree recurses, so that order must stay. Process functions fill a request
 * and hand it to the caller's Platform, turning a failed start into an empty or zero answer.
 */
#include "util/sys_utils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "port/os/os_files.h"
#include "port/os/os_process.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// How long the elevated wait sleeps between two polls: short enough for smooth animation of
// the user interface, long enough not to keep a processor busy.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The root of a path: its printed form (with the rules' delimiter) and how many characters of
// the path it takes. Windows: "C:\" (drive and separator), "C:" (drive-relative), "\\server\share\"
// (UNC), "\" (rooted on the current drive); POSIX: "/". A relative path has an empty root.
struct PathRoot {
  std::string text;
  // Counts characters of the input, not of `text`: "\\srv\pub" takes 9, while its text gains a
  // closing delimiter and has 10.
  size_t length = 0;
  bool drive_part = false;  // a drive letter or a UNC server and share
};

// The order of the tests matters: a double separator would also pass the single-separator test, so
// the UNC form is tried first. `text` is rebuilt with the rules' delimiter, so roots written with
// different separators come out alike.
PathRoot RootOf(std::string_view path, PathRules rules) {
  PathRoot root;
  const char delimiter = PathDelimiter(rules);
  if (rules == PathRules::kPosix) {
    // "/" sets drive_part too, so IsAbsolutePath can read the same field under both sets of rules.
    if (!path.empty() && path[0] == '/') root = {"/", 1, true};
    return root;
  }
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    root.drive_part = true;
    if (path.size() >= 3 && IsPathSeparator(path[2], rules)) {
      root.text = std::string(path.substr(0, 2)) + delimiter;
      root.length = 3;
    } else {
      root.text = std::string(path.substr(0, 2));
      root.length = 2;
    }
    return root;
  }
  if (path.size() >= 2 && IsPathSeparator(path[0], rules) && IsPathSeparator(path[1], rules)) {
    // \\server\share: the two names after the double separator.
    size_t server_end = 2;
    while (server_end < path.size() && !IsPathSeparator(path[server_end], rules)) ++server_end;
    // With no separator after the server, both ends stand at the end of the path, the share loop
    // does not run and the share stays empty.
    size_t share_end = server_end < path.size() ? server_end + 1 : server_end;
    while (share_end < path.size() && !IsPathSeparator(path[share_end], rules)) ++share_end;
    const std::string_view server = path.substr(2, server_end - 2);
    const std::string_view share = server_end < path.size()
                                       ? path.substr(server_end + 1, share_end - server_end - 1)
                                       : std::string_view();
    // "\\srv" alone has no drive part, yet its text is not empty, so callers that test `text`
    // still do not treat it as relative.
    root.drive_part = !server.empty() && !share.empty();
    root.text = std::string(2, delimiter);
    if (!server.empty()) root.text += std::string(server) + delimiter;
    if (!share.empty()) root.text += std::string(share) + delimiter;
    // Takes in the separator after the share when there is one. For "\\srv\pub\a", server_end is
    // 5, share_end is 9 and length is 10, which leaves "a"; without the cap, a path ending at the
    // share would give a length past its end.
    root.length = std::min(share_end + 1, path.size());
    return root;
  }
  if (!path.empty() && IsPathSeparator(path[0], rules)) {
    // Rooted but without a drive: IsAbsolutePath answers false, while CanonicalizePath still stops
    // ".." here.
    root = {std::string(1, delimiter), 1, false};
  }
  return root;
}

// Wildcard matching over code points, with the usual backtracking to the last "*": linear in
// practice, at worst the product of the two lengths.
bool WildcardMatch(const std::u32string& name, const std::u32string& mask, bool ignore_case) {
  const auto same = [ignore_case](char32_t a, char32_t b) {
    return a == b || (ignore_case && LowerAscii(a) == LowerAscii(b));
  };
  size_t n = 0, m = 0;
  // `star` is the place of the last "*" in the mask and `star_n` the place in the name where the
  // text after that star is currently tried. With "abab" and "*ab", the first try uses up the mask
  // at n = 2; star_n then moves to 1, which fails, and to 2, which matches to the end.
  size_t star = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a "*" in the mask stays a wildcard even when the
    // name has a "*" at that place.
    if (m < mask.size() && mask[m] == U'*') {
      star = m++;
      star_n = n;
    } else if (m < mask.size() && (mask[m] == U'?' || same(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (star != std::u32string::npos) {
      // Lets the last star swallow one more character and tries the rest of the mask again.
      // Earlier stars need no second try, because their shortest match leaves the most text for
      // what follows.
      m = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  // The name is used up here, so anything left in the mask after trailing stars needs a character
  // that is not there: "ab" does not match "ab?".
  return m == mask.size();
}

// The value with two decimals, rounded half away from zero, for a divisor that is a power of
// two up to 2^30: exact integer arithmetic, so 1.125 rounds to 1.13 and no bit pattern of a
// double decides.
void ScaledHundredths(uint64_t magnitude, uint64_t divisor, uint64_t* whole, uint64_t* hundredths) {
  uint64_t integer = magnitude / divisor;
  const uint64_t remainder = magnitude % divisor;  // below 2^30: times 200 fits easily
  // Doubling both sides lets the half be added as a whole number. For 1152 bytes in KB the
  // remainder is 128: (25600 + 1024) / 2048 = 13, giving 1.13.
  uint64_t cents = (remainder * 200 + divisor) / (2 * divisor);
  // Rounding can reach a full unit: 2047 bytes leave 1023, which rounds to 100 hundredths, so the
  // result is 2 and not 1 with three digits.
  if (cents == 100) {
    ++integer;
    cents = 0;
  }
  *whole = integer;
  *hundredths = cents;
}

std::string ErrorText(const std::error_code& ec) { return ec.message(); }

// Removes `path` and everything below it without entering links; false when something stayed.
bool RemoveTree(const fs::path& path) {
  bool complete = true;
  std::error_code ec;
  // The link test comes first because is_directory follows links; without it the recursion would
  // enter the link's target. A link falls through to the removal below as a plain entry.
  if (!os::IsSymbolicLink(PathToUtf8(path)) && fs::is_directory(path, ec)) {
    fs::directory_iterator it(path, ec);
    if (ec) return false;
    // The recursive call stands left of `&&`, so it runs even after an earlier entry has failed.
    // Swapped, the first failure would stop deletion of the remaining entries.
    for (const fs::directory_entry& entry : it) complete = RemoveTree(entry.path()) && complete;
  }
  // remove answers false without an error when nothing was there, so its result and the error code
  // are both checked. `complete` carries failures from below up to the caller.
  if (fs::remove(path, ec) && !ec) return complete;
  // A read-only file refuses deletion on some systems; the folder's owner may still remove it.
  ec.clear();
  if (os::AllowRemoval(PathToUtf8(path)) && fs::remove(path, ec) && !ec) return complete;
  return false;
}

}  // namespace

// ---- Sizes and text ----------------------------------------------------------------------------

std::string SysUtils::FormatByteSize(int64_t bytes, char decimal_separator) {
  static const struct {
    uint64_t divisor;
    const char* unit;
  } kUnits[] = {{1073741824, " GB"}, {1048576, " MB"}, {1024, " KB"}};
  const bool negative = bytes < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  uint64_t whole = magnitude;
  uint64_t hundredths = 0;
  const char* unit = " bytes";
  if (!negative) {
    for (const auto& row : kUnits) {
      // Rows run from large to small, so the first that fits is the largest unit. The unit is
      // chosen before rounding: 1048575 bytes stays in KB and rounds up to "1024 KB".
      if (magnitude > row.divisor) {
        ScaledHundredths(magnitude, row.divisor, &whole, &hundredths);
        unit = row.unit;
        break;
      }
    }
  }
  std::string text = negative ? "-" : "";
  if (whole != 0) text += std::to_string(whole);  // "#": no digit for a zero integer part
  if (hundredths != 0) {
    text += decimal_separator;
    // The tens digit is written even when it is 0, and the last digit only when it is not: 5
    // hundredths give ".05", 50 give ".5".
    text += static_cast<char>('0' + hundredths / 10);
    if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
  }
  return text + unit;
}

// ---- Path arithmetic ---------------------------------------------------------------------------

bool SysUtils::IsAbsolutePath(const std::string& path, PathRules rules) {
  return RootOf(path, rules).drive_part;
}

std::string SysUtils::CanonicalizePath(const std::string& path, PathRules rules) {
  // An empty path stays empty; without this it would come out as ".".
  if (path.empty()) return path;
  const PathRoot root = RootOf(path, rules);
  // The segments are views into `path`, which stays unchanged until they have been joined.
  std::vector<std::string_view> segments;
  size_t climbs = 0;  // leading ".." of a relative path, kept
  const std::string_view rest = std::string_view(path).substr(root.length);
  // `<=` lets a last, empty segment pass once, as after a trailing separator or for an empty rest;
  // it is then dropped. Setting start to end + 1 afterwards ends the loop.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = start;
    while (end < rest.size() && !IsPathSeparator(rest[end], rules)) ++end;
    const std::string_view segment = rest.substr(start, end - start);
    if (segment == "..") {
      // A ".." first takes away a kept name, then counts as a climb if the path has no root, and
      // is otherwise dropped. So "a\..\..\b" becomes "..\b", while "C:\..\b" becomes "C:\b".
      if (!segments.empty()) {
        segments.pop_back();
      } else if (root.text.empty()) {
        ++climbs;
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  const char delimiter = PathDelimiter(rules);
  std::string joined;
  // Climbs are counted only while no name is held, so every kept ".." belongs before the names.
  for (size_t i = 0; i < climbs + segments.size(); ++i) {
    if (i > 0) joined += delimiter;
    joined += i < climbs ? std::string_view("..") : segments[i - climbs];
  }
  if (root.text.empty() && joined.empty()) return ".";
  // Added only after some joined text, since a root such as "C:\" already brings its own
  // delimiter: "C:\..\" gives "C:\" and not a doubled one.
  if (!joined.empty() && IsPathSeparator(path.back(), rules)) joined += delimiter;
  return root.text + joined;
}

std::string SysUtils::ExpandFileNameRelBaseDir(const std::string& file_name,
                                               const std::string& base_dir, PathRules rules) {
  // Tests the root's text rather than drive_part, so "\x" and "C:x" are not joined to the base
  // folder either.
  const bool relative = RootOf(file_name, rules).text.empty();
  if (!relative || base_dir.empty()) return CanonicalizePath(file_name, rules);
  return CanonicalizePath(WithTrailingDelimiter(base_dir, rules) + file_name, rules);
}

std::string SysUtils::GetParentDirPath(const std::string& path, PathRules rules) {
  std::string full = path;
  // The current folder is written by this system's rules, so it is put in front only when `rules`
  // are the same. If it cannot be read, the path stays relative.
  if (rules == kNativePathRules && RootOf(path, rules).text.empty()) {
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (!ec) full = WithTrailingDelimiter(PathToUtf8(current), rules) + path;
  }
  // The parent is found by appending ".." and resolving it: "C:\x\y" becomes "C:\x\y\..", then
  // "C:\x", then gains its delimiter. At a root the ".." is dropped, which gives the root back.
  return WithTrailingDelimiter(CanonicalizePath(WithTrailingDelimiter(full, rules) + "..", rules),
                               rules);
}

bool SysUtils::MatchesFileMask(const std::string& name, const std::string& mask, PathRules rules) {
  if (mask.empty()) return true;
  const bool ignore_case = rules == PathRules::kWindows;
  // Matching runs on code points, so "?" takes one whole character even where UTF-8 needs several
  // bytes.
  const std::u32string name_points = DecodeUtf8(name);
  std::u32string mask_points = DecodeUtf8(mask);
  if (WildcardMatch(name_points, mask_points, ignore_case)) return true;
  // "name.*" also matches a name with no dot at all.
  if (mask_points.size() >= 2 && mask_points.compare(mask_points.size() - 2, 2, U".*") == 0 &&
      name_points.find(U'.') == std::u32string::npos) {
    // Cuts off ".*" and matches again: "README" fails against "READ*.*" but passes against
    // "READ*". A name with a dot does not get here; its first answer stands.
    mask_points.resize(mask_points.size() - 2);
    return WildcardMatch(name_points, mask_points, ignore_case);
  }
  return false;
}

// ---- Files and folders -------------------------------------------------------------------------

int64_t SysUtils::GetSizeOfFile(const std::string& file_path) {
  if (file_path.empty()) return -1;
  std::error_code ec;
  const fs::path path = PathFromUtf8(file_path);
  const fs::file_status status = fs::status(path, ec);
  // A status that could not be read also counts as not existing, so it gives -1 and not 0.
  if (!fs::exists(status)) return -1;
  if (!fs::is_regular_file(status)) return 0;
  const uintmax_t size = fs::file_size(path, ec);
  // A file whose size cannot be read, for example because it vanished after the status call,
  // counts as 0.
  return ec ? 0 : static_cast<int64_t>(size);
}

void SysUtils::GetDirectoryFiles(const std::string& root_dir, bool include_dirs,
                                 std::vector<std::string>* file_list,
                                 const std::string& file_mask) {
  file_list->clear();
  std::error_code ec;
  const fs::path root = PathFromUtf8(root_dir);
  if (root_dir.empty() || !fs::is_directory(root, ec)) return;
  // Other entries are held back here, so one pass over the folder can still list the sub-folders
  // first.
  std::vector<std::string> files;
  const std::string prefix = WithTrailingDelimiter(root_dir);
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = PathToUtf8(entry.path().filename());
    if (!MatchesFileMask(name, file_mask)) continue;
    std::error_code entry_ec;
    // Follows links, so a link to a folder is grouped with the folders; an entry whose type cannot
    // be read goes with the files. With include_dirs off, a folder is skipped and does not slip
    // into the files.
    if (entry.is_directory(entry_ec)) {
      if (include_dirs) file_list->push_back(prefix + name);
    } else {
      files.push_back(prefix + name);
    }
  }
  file_list->insert(file_list->end(), files.begin(), files.end());
}

int64_t SysUtils::GetSubdirectoriesCount(const std::string& dir_path) {
  std::error_code ec;
  const fs::path root = PathFromUtf8(dir_path);
  if (dir_path.empty() || !fs::is_directory(root, ec)) return 0;
  int64_t count = 0;
  fs::directory_iterator it(root, ec);
  if (ec) return 0;
  for (const fs::directory_entry& entry : it) {
    std::error_code entry_ec;
    if (entry.is_directory(entry_ec)) ++count;
  }
  return count;
}

int64_t SysUtils::GetSizeOfDir(const std::string& dir_path, bool include_subdirs) {
  std::vector<std::string> entries;
  // The mask also takes names without a dot, through the second try in MatchesFileMask. Folders in
  // the list add 0, so include_subdirs changes the list but not the sum.
  GetDirectoryFiles(dir_path, include_subdirs, &entries, "*.*");
  int64_t total = 0;
  for (const std::string& entry : entries) {
    const int64_t size = GetSizeOfFile(entry);
    if (size > 0) total += size;  // an entry removed meanwhile counts nothing
  }
  return total;
}

Status SysUtils::RemoveUTFBoomFromFile(const std::string& file_path) {
  // "r+b" opens an existing file without emptying it, and binary mode keeps line endings
  // untranslated, so the byte count used for shortening is exact.
  std::FILE* file = os::OpenFile(file_path, "r+b");
  if (file == nullptr) {
    return Status::IOError("Cannot open " + file_path + ": " + os::LastErrorText());
  }
  unsigned char mark[3];
  if (std::fread(mark, 1, sizeof(mark), file) != sizeof(mark)) {
    std::fclose(file);
    return Status::IOError("Cannot read the first 3 bytes of " + file_path +
                           ": the file is shorter");
  }
  if (mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF) {
    std::fclose(file);
    return Status::Ok();
  }
  // Everything after the mark is held in memory, because writing starts at offset 0 over the bytes
  // still to be read.
  std::string rest;
  char block[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof(block), file)) > 0) rest.append(block, got);
  // fread gives 0 both at the end and on an error. Only ferror tells them apart, and a partly read
  // rest must not be written back.
  bool failed = std::ferror(file) != 0;
  if (!failed) {
    // The seek moves the rest to the front, and C also requires repositioning between reading and
    // writing on one stream. The chain stops at the first failing step.
    failed = !os::SeekFile(file, 0) ||
             (!rest.empty() && std::fwrite(rest.data(), 1, rest.size(), file) != rest.size()) ||
             std::fflush(file) != 0;
  }
  if (std::fclose(file) != 0) failed = true;
  if (failed) return Status::IOError("Cannot rewrite " + file_path + ": " + os::LastErrorText());
  std::error_code ec;
  // Writing the rest leaves the last three old bytes in place: a 10-byte file has 7 bytes
  // rewritten and must be cut to 7. This follows fclose, so no buffered data is outstanding.
  fs::resize_file(PathFromUtf8(file_path), rest.size(), ec);
  if (ec) return Status::IOError("Cannot shorten " + file_path + ": " + ErrorText(ec));
  return Status::Ok();
}

bool SysUtils::DeleteDirectory(const std::string& dir_path) {
  // Without its trailing separators: "link/" would name the folder a link points to, and the
  // tree behind the link would be emptied instead of the link removed.
  const PathRoot root = RootOf(dir_path, kNativePathRules);
  std::string path = dir_path;
  // Stops at the root's own length, so "/" is not trimmed away and the check below can refuse it;
  // "/tmp/link/" becomes "/tmp/link".
  while (path.size() > std::max<size_t>(root.length, 1) &&
         IsPathSeparator(path.back(), kNativePathRules)) {
    path.pop_back();
  }
  // A whole drive or file system is never a folder to delete.
  if (path.empty() || path.size() <= root.length) return false;
  std::error_code ec;
  const fs::path folder = PathFromUtf8(path);
  if (!fs::is_directory(folder, ec)) return false;  // follows a link: a link to a folder counts
  if (os::IsSymbolicLink(path)) return fs::remove(folder, ec) && !ec;
  return RemoveTree(folder);
}

// ---- Processes ---------------------------------------------------------------------------------

std::string SysUtils::GetDosOutput(port::Platform& platform, const std::string& command_line,
                                   const std::string& working_dir, bool show_window) {
  port::CommandSpec request;
  request.command = command_line;
  request.working_folder = working_dir;
  request.show_window = show_window;
  std::string output;
  // Output is dropped when the run reports failure, so the caller cannot tell that case from a
  // command that wrote nothing.
  if (!platform.RunCommandOutput(request, &output).ok()) return {};
  return output;
}

uint32_t SysUtils::WaitForExitPumping(
    port::Platform& platform, const std::function<std::optional<uint32_t>()>& poll_exit_code,
    const std::function<bool()>& terminating) {
  for (;;) {
    platform.ProcessPendingEvents();
    const uint32_t code = poll_exit_code().value_or(kStillActive);
    // The exit code is tested first, so `terminating` is asked only while the process still runs,
    // and a real exit code is returned even during shutdown.
    if (code != kStillActive || terminating()) return code;
    std::this_thread::sleep_for(kPollInterval);
  }
}

uint32_t SysUtils::ShellExecAsAdminAndWait(port::Platform& platform, const std::string& file_path,
                                           const std::string& params) {
  port::ProcessSpec request;
  request.program = file_path;
  request.arguments = SplitCommandLine(params);
  request.elevated = true;
  request.wait = true;
  request.hidden = true;
  port::ProcessResult result;
  if (!platform.StartProcess(request, &result).ok() || !result.started) return 0;
  return static_cast<uint32_t>(result.exit_code);
}

std::vector<std::string> SysUtils::SplitCommandLine(const std::string& params) {
  std::vector<std::string> arguments;
  std::string current;
  // Kept apart from `current` being empty, so that "" in the text yields an empty argument while a
  // run of blanks yields none.
  bool in_argument = false;
  bool quoted = false;
  for (size_t i = 0; i < params.size();) {
    const char c = params[i];
    if ((c == ' ' || c == '\t') && !quoted) {
      if (in_argument) arguments.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next argument
      // begins.
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      size_t backslashes = 0;
      // What backslashes mean depends on the character after the run, so the whole run is counted
      // before anything is added.
      while (i < params.size() && params[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < params.size() && params[i] == '"') {
        current.append(backslashes / 2, '\\');
        // Three backslashes and a quote give one backslash and a literal quote, which is consumed
        // here. After an even count the quote is left for the next round, where it opens or closes
        // a quoted part.
        if (backslashes % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(backslashes, '\\');
      }
    } else if (c == '"') {
      // A quote does not end the argument: a"b c"d gives the single argument ab cd.
      quoted = !quoted;
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  // No blank follows the last argument, so it is added here; a quote left open runs to the end of
  // the text.
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

bool SysUtils::CheckEdgeIsInstalled(const std::string& edge_loader_dll_path) {
  return os::EngineRuntimeInstalled(edge_loader_dll_path);
}

}  // namespace lumo
