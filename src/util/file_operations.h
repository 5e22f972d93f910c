// File and folder operations on behalf of a user who names paths: reading a whole file up to a
// limit, copying and moving a file, what is at a path, a folder's entries, making folders.
//
// Nothing is lost on a failure. A copy is written beside its target and moved over it in one
// step, so the target keeps its old content until the new one is whole; a move is a rename where
// the system can do one, else such a copy followed by the source's removal, arranged so that a
// failure at any step leaves source and target as they were. Every failure says what was asked,
// names the path it concerns and gives the reason: our own words for the cases a caller can
// mend ("no such file", "it is a folder, not a file", a target that exists, a file over the
// limit), the system's text for the rest (permission denied, a full disk).
//
// Paths are UTF-8 and used as given. Stateless; any thread, but two operations on the same
// files at once see each other's steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/status.h"

namespace lumo {

// What is at a path. Links are followed; `modified` is the last write in ISO 8601 UTC with
// milliseconds ("2024-05-01T09:30:00.250Z"), "" when unknown; `size` is 0 for a folder.
struct PathInfo {
  bool exists = false;
  bool is_dir = false;
  uint64_t size = 0;
  std::string modified;
};

// One entry of a folder: its name (no folder part) and what PathInfoOf tells of it.
struct FolderEntry {
  std::string name;
  bool is_dir = false;
  uint64_t size = 0;
  std::string modified;
};

// The whole content of the file at `path` into *bytes. Refuses a folder, a missing file and a
// file of more than `limit` bytes (checked before anything is read, and again while reading, so
// a file that grows meanwhile or a device that never ends cannot run past it).
Status ReadFileUpTo(const std::string& path, uint64_t limit, std::string* bytes);

// Copies the file `source` to `target`, creating the target's missing folders. An existing
// target is replaced only with `overwrite`, in one step; a folder is never replaced. The copy
// gets the source's permissions. Source and target must not be the same file.
Status CopyFileTo(const std::string& source, const std::string& target, bool overwrite);

// Moves the file `source` to `target`, with CopyFileTo's rules. A rename where the system allows
// one (the same volume); else the source is first renamed aside in its own folder (which shows
// it can be removed), copied, and removed only once the copy is in place.
Status MoveFileTo(const std::string& source, const std::string& target, bool overwrite);

// What is at `path`; nothing there is no failure (exists false). Fails when the system cannot
// tell (no permission to look).
Status PathInfoOf(const std::string& path, PathInfo* info);

// The entries of the folder `path` ("." and ".." left out), sorted by name, code point by code
// point. An entry whose details cannot be read (a broken link) is listed as a file of size 0
// without a time.
Status ListFolder(const std::string& path, std::vector<FolderEntry>* entries);

// Creates the folder `path` with its missing parents; a folder already there is no failure, a
// file of that name is.
Status CreateFolders(const std::string& path);

}  // namespace lumo
