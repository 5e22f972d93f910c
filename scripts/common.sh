# Sourced by the scripts: the build's generator, a display for programs that open windows, and
# the Wine prefix the Windows tests run in. Expects to be sourced from the repository's root.

# Ninja when it is installed, CMake's default generator otherwise; a CMAKE_GENERATOR of the
# caller's own wins. (An existing build folder keeps the generator it was made with.)
if [[ -z "${CMAKE_GENERATOR:-}" ]] && command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi

# Runs the command on the caller's X display, or on a virtual one when there is none (that never
# resets itself: a program connecting while an X server resets finds no display).
with_display() {
  if [[ -n "${DISPLAY:-}" ]]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"; fi
}

# Makes a fresh Wine prefix for the Windows tests and sets WINEPREFIX, WINEDEBUG and
# LUMO_WINE_BUILD: build/win32 where this kernel runs the 32-bit Wine, else build/win64, the
# same code built for 64-bit Windows (run under wine64). The caller removes the prefix
# (cleanup_wine_prefix). The 64-bit build folder must be configured by the caller when
# LUMO_WINE_BUILD says so; the 32-bit one must be built before this is called.
#
# The prefix is made on its own, and its wineserver ended, so that every Wine process of the
# tests starts on the same display. Its windows are not left to a window manager (there is
# none): Wine would wait for one at every window that closes.
prepare_wine_prefix() {
  WINEPREFIX=$(mktemp -d /tmp/lumo-wine.XXXXXX)
  export WINEPREFIX WINEDEBUG=-all
  local unmanaged_windows='HKCU\Software\Wine\X11 Driver'
  if wine build/win32/bin/lumo_startup_tests.exe >/dev/null 2>&1; then
    wine reg add "$unmanaged_windows" /v Managed /t REG_SZ /d N /f >/dev/null
    wineserver -k >/dev/null 2>&1 || true
    LUMO_WINE_BUILD=build/win32
    return 0
  fi
  LUMO_WINE_BUILD=build/win64
  # The failed 32-bit attempt may leave its wineserver shutting down, and a start that reaches
  # it then loses its connection: start afresh, make the prefix on its own, and try again if
  # the server goes away meanwhile.
  wineserver -k >/dev/null 2>&1 || true
  local attempt
  for attempt in 1 2 3; do
    if /usr/lib/wine/wine64 wineboot -u >/dev/null 2>&1 && wineserver -w; then break; fi
    if [[ $attempt == 3 ]]; then
      echo "Wine could not make its prefix in $WINEPREFIX" >&2
      return 1
    fi
    wineserver -k >/dev/null 2>&1 || true
    sleep 2
  done
  /usr/lib/wine/wine64 reg add "$unmanaged_windows" /v Managed /t REG_SZ /d N /f >/dev/null
  wineserver -k >/dev/null 2>&1 || true
}

cleanup_wine_prefix() {
  if [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
}
