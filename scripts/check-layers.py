#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

The layers, lowest first (DESIGN.md):
  port/os -> util -> settings, archive -> browser, bridge, styles, page, desktop -> startup, window
A folder may include its own layer and the ones below, and any layer the vocabulary headers of
util (results, streams, UTF-8), which include only each other. The seams (port/port.h, port/engine.h,
port/app_scheme.h) are what the core calls down into: any layer may include them, and they
include only util, port/os and the types they carry. The ports (gtk, win32, null, the registry
store and the factory) may include the seams, util, port/os, other port code and the types the
seams carry, never the behaviour above.

Usage: check-layers.py [--self-test] [SOURCE_ROOT]   (default: the repository this script is in)
Prints one line per include that runs back up, and exits 1 when there is any. --self-test first
checks, on a small tree of its own, that such includes are caught and lawful ones are not.
"""
import pathlib
import re
import sys
import tempfile

CORE_LAYERS = {
    "port/os": 0,
    "util": 1,
    "settings": 2,
    "archive": 2,
    "browser": 3,
    "bridge": 3,
    "styles": 3,
    "page": 3,
    "desktop": 3,
    "startup": 4,
    "window": 4,
}
SEAMS = {"port/port.h", "port/engine.h", "port/app_scheme.h"}
# The vocabulary every layer speaks, port/os included: headers of util that include nothing of
# the project but each other (results, streams, UTF-8 text and paths).
VOCABULARY = {"util/status.h", "util/stream.h", "util/utf8.h", "util/utf8_path.h", "util/bytes.h"}
# The types the seams carry; whoever may include a seam may include these.
SEAM_TYPES = {"styles/color.h", "styles/style_palette.h", "desktop/icon_picture.h"}
# Includes that run up today, as (source, header) pairs, each with the reason it stays for now.
# Keep this short: every entry is a fault to mend, not a permission. None is left today.
KNOWN: set = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path: str) -> str:
    """The layer folder of a path below src/ ("port/os", "util", ... or "port" for the ports)."""
    if path.startswith("port/os/"):
        return "port/os"
    first = path.split("/", 1)[0]
    return first


def allowed(source: str, header: str, known: set) -> bool:
    if (source, header) in known:
        return True
    source_folder = folder_of(source)
    header_folder = folder_of(header)
    if "/" not in header:  # generated headers at the root of the build (build_config.h)
        return True
    if source in VOCABULARY:
        return header in VOCABULARY
    if header in VOCABULARY:
        return True
    if header in SEAMS:
        return True
    if source in SEAMS:
        return header_folder in ("util", "port/os") or header in SEAM_TYPES or header in SEAMS
    if source_folder == "port":
        # A port: the seams, the types they carry, util, port/os and other port code.
        return header_folder in ("port", "port/os", "util") or header in SEAM_TYPES
    if header_folder == "port":
        return False  # the core reaches the ports only through the seams
    if source_folder not in CORE_LAYERS or header_folder not in CORE_LAYERS:
        return False
    if header in SEAM_TYPES:
        return True
    return CORE_LAYERS[header_folder] <= CORE_LAYERS[source_folder]


def faults_in(root: pathlib.Path, known: set = KNOWN) -> list:
    src = root / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".in"):
            continue
        source = file.relative_to(src).as_posix()
        for header in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            if not allowed(source, header, known):
                faults.append(f"src/{source}: includes {header}, which is above its layer")
    return faults


def self_test() -> bool:
    """The check catches each kind of upward include on a small tree, and passes lawful ones and
    those a known set names (only those: the same include from another file is still caught)."""
    files = {
        "util/ok.cpp": '#include "util/status.h"\n#include "port/port.h"\n',
        "port/os/ok.cpp": '#include "util/stream.h"\n',
        "page/ok.cpp": '#include "bridge/x.h"\n#include "archive/zip_reader.h"\n',
        "port/gtk/ok.cpp": '#include "port/port.h"\n#include "styles/color.h"\n',
        "util/up.cpp": '#include "startup/startup.h"\n',
        "settings/up.cpp": '#include "page/request_server.h"\n',
        "port/os/up.cpp": '#include "util/sys_utils.h"\n',
        "port/gtk/up.cpp": '#include "bridge/bridge_host.h"\n',
        "page/up.cpp": '#include "port/gtk/gtk_platform.h"\n',
        "port/os/known.cpp": '#include "archive/exe_utils.h"\n',
        "port/os/known_up.cpp": '#include "archive/exe_utils.h"\n',
    }
    known = {("port/os/known.cpp", "archive/exe_utils.h")}
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            path = pathlib.Path(tmp, "src", name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        caught = {fault.split(":")[0] for fault in faults_in(pathlib.Path(tmp), known)}
        caught_unknown = {fault.split(":")[0] for fault in faults_in(pathlib.Path(tmp), set())}
    expected = {f"src/{name}" for name in files if name.endswith("up.cpp")}
    if caught != expected:
        print(f"self-test: caught {sorted(caught)}, expected {sorted(expected)}")
        return False
    if caught_unknown != expected | {"src/port/os/known.cpp"}:
        print(f"self-test: without the known set caught {sorted(caught_unknown)}")
        return False
    return True


def main() -> int:
    args = sys.argv[1:]
    if args and args[0] == "--self-test":
        args = args[1:]
        if not self_test():
            return 1
    root = pathlib.Path(args[0]) if args else pathlib.Path(__file__).parents[1]
    faults = faults_in(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) run back up the layers (see DESIGN.md, Conventions)")
        return 1
    print("layers: every include of src/ keeps to the order of DESIGN.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
