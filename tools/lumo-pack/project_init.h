// `lumo-pack init`: a new project that works as it is: settings with a comment for each common
// key, a small page that calls the bridge, the TypeScript declarations of window.lumo and a
// README that says how to run and package it. One thread.
#pragma once

#include <string>
#include <vector>

#include "util/status.h"

namespace lumo::pack {

struct InitOptions {
  std::string dir;   // created when missing; must be empty when it exists
  std::string name;  // empty: the folder's name
  std::string id;    // empty: derived from the name
};

// The application ID made from a name: letters and digits kept (ASCII, lower-cased), every run of
// other characters one '-', trimmed of '-' at both ends, at most 64 characters; "app" when
// nothing is left.
std::string AppIdFromName(const std::string& name);

// Writes the project into options.dir and appends the paths written (relative to the folder) to
// `written`. Refuses, before it writes anything, a folder that is not empty, a name with control
// characters and an ID that the packager would refuse.
Status InitProject(const InitOptions& options, std::vector<std::string>* written);

}  // namespace lumo::pack
