// The shell facilities of the gtk port: opening documents, folders and URIs
// with the desktop's default handler (GIO), starting programs the way a shell
// would, and showing a file in the file manager.
//
// Programs are started directly, never through /bin/sh: their arguments are
// split into words as a shell would split them, and nothing else of a shell's
// language applies. A started program is detached: it gets a session of its
// own, its standard descriptors point at /dev/null and it inherits none of
// ours, and nobody waits for it.
//
// Failures answer a Status whose message is the system's own text ("No such
// file or directory", GIO's message), fit to show a user as it is. GTK need
// not be started; when it is, launches carry its display's launch context.
// UI thread only.
#pragma once

#include <string>

#include "util/status.h"

namespace lumo::port {

// Opens a document, folder or URI with the desktop's default handler. A target
// without a URI scheme is a path (relative ones to the current folder), which
// must exist.
Status OpenWithDefaultHandler(const std::string& target);

// Opens `target` as a shell would. A bare name found in PATH, or an existing
// executable file, is started with `arguments` split into words; any other
// existing file or folder, or a URI with a scheme, goes to the default handler
// (the arguments are not used). Anything else fails with the system's reason.
Status ShellExecuteTarget(const std::string& target, const std::string& arguments);

// Shows `path` selected in the file manager: the session bus's
// org.freedesktop.FileManager1 ShowItems when that service runs or can be
// started, otherwise the default handler opens the folder that holds `path`.
// A path that does not exist fails.
Status ShowItemInFileManager(const std::string& path);

// The file URI of `path`: relative paths are taken from the current folder and
// made canonical ("a/../b" is "b"). Empty when the name cannot be expressed.
std::string FileUriOf(const std::string& path);

}  // namespace lumo::port
