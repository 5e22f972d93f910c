#!/usr/bin/env bash
# Runs the whole test suite: the native build, the sanitizer build and the fuzz targets (clang),
# then the Windows build under Wine.
# Installs what it needs first (Debian packages, see scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

configure() {  # build-dir [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j2
}

echo "== Native build (g++)"
configure build/native
ctest --test-dir build/native --output-on-failure -j2

echo "== Sanitizers (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
bash scripts/sanitize.sh

echo "== Fuzz targets, 30 s each"
bash scripts/fuzz.sh 30

echo "== Windows 32-bit build (MinGW-w64 i686)"
configure build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake

WINEPREFIX=$(mktemp -d /tmp/lumo-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT

# The Windows tests open real windows (the main window, dialogs, the tray): Wine draws them on an
# X display, a virtual one when there is none. The prefix is made first, and its wineserver
# ended, so that every Wine process of the tests starts on the same display. Its windows are
# not left to a window manager (there is none): Wine would wait for one at every window that
# closes.
unmanaged_windows='HKCU\Software\Wine\X11 Driver'

with_display() {
  if [[ -n "${DISPLAY:-}" ]]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

# The 32-bit Wine needs a kernel that runs 32-bit programs. Where it cannot,
# the same code is built for 64-bit Windows and its tests run under wine64.
if wine build/win32/bin/lumo_startup_tests.exe >/dev/null 2>&1; then
  wine reg add "$unmanaged_windows" /v Managed /t REG_SZ /d N /f >/dev/null
  wineserver -k >/dev/null 2>&1 || true
  echo "== Windows 32-bit tests under Wine"
  with_display ctest --test-dir build/win32 --output-on-failure
else
  echo "== This kernel cannot run the 32-bit Wine (no 32-bit program support):"
  echo "   the Windows tests run as a 64-bit build under wine64 instead."
  configure build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
  # The failed 32-bit attempt may leave its wineserver shutting down, and a start that reaches
  # it then loses its connection: start afresh, make the prefix on its own, and try again if
  # the server goes away meanwhile.
  wineserver -k >/dev/null 2>&1 || true
  for attempt in 1 2 3; do
    if /usr/lib/wine/wine64 wineboot -u >/dev/null 2>&1 && wineserver -w; then break; fi
    if [[ $attempt == 3 ]]; then
      echo "Wine could not make its prefix in $WINEPREFIX" >&2
      exit 1
    fi
    wineserver -k >/dev/null 2>&1 || true
    sleep 2
  done
  /usr/lib/wine/wine64 reg add "$unmanaged_windows" /v Managed /t REG_SZ /d N /f >/dev/null
  wineserver -k >/dev/null 2>&1 || true
  with_display ctest --test-dir build/win64 --output-on-failure
fi
