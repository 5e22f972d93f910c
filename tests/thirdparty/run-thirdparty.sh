#!/usr/bin/env bash
# A real-world web application that nobody here wrote, packaged with lumo-pack
# and run in a real window: the demo page (editor.html) of the ace-builds npm
# package, a code editor that loads its theme, language mode and a
# syntax-checking worker from its own folder while the page starts.
#
# The package is fetched with `npm pack` into ${BUILD_DIR}/thirdparty/ once and
# reused afterwards, so a rerun needs no network. The page runs with an extra
# page script (verdict.js) that watches for failed loads and script errors and
# reports a verdict in the window title; the script exits 0 only for
# "thirdparty-ok". The screenshot is kept at ${BUILD_DIR}/thirdparty/ace-editor.png.
#
# BUILD_DIR defaults to build/native; a relative BUILD_DIR is taken from the
# repository's root.
set -euo pipefail

readonly ace_version=1.43.3
readonly ace_tarball=ace-builds-${ace_version}.tgz
readonly ace_sha256=0b26776115c3fc4f45dc09487fbfecb9f105f673136894d1c8e659db7d089b96

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
build=${BUILD_DIR:-build/native}
[[ $build == /* ]] || build=$root/$build
tp=$build/thirdparty

fail() {
  echo "run-thirdparty: FAIL: $*" >&2
  exit 1
}

# ---- The window part, run again by this script inside the virtual display ----
if [ "${1:-}" = --in-display ]; then
  exe=$2 shot=$3 log=$4 home=$5
  env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$exe" >"$log" 2>&1 &
  app=$!
  # shellcheck disable=SC2317  # run by the EXIT trap
  stop_app() {
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  }
  trap stop_app EXIT

  # The window appears with the document's title ("Editor"); verdict.js
  # replaces it with the verdict a couple of seconds after `load`.
  if ! timeout 20 xdotool search --sync --onlyvisible --name '.' >/dev/null 2>&1; then
    kill -0 "$app" 2>/dev/null || fail "the packaged app exited before showing a window; its output: $log"
    fail "no window appeared within 20 s; the app's output: $log"
  fi
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^thirdparty-' 2>/dev/null | head -n 1) || true
  if [ -z "$window" ]; then
    titles=$(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | paste -sd '|' -)
    import -window root "$shot" 2>/dev/null || true
    kill -0 "$app" 2>/dev/null || fail "the packaged app exited before reporting a verdict; its output: $log"
    fail "no verdict in the window title within 40 s (visible windows: ${titles:-none}); screenshot: $shot"
  fi
  verdict=$(xdotool getwindowname "$window")
  sleep 1  # let the last frame paint
  import -window root "$shot"
  echo "window $window: $verdict"
  echo "screenshot: $shot"
  [ "$verdict" = thirdparty-ok ] || fail "$verdict"
  exit 0
fi

# ---- Fetch and unpack the package (once) ----------------------------------
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/setup.sh"
done
pack=$build/bin/lumo-pack
runtime=$build/bin/lumo-runtime
{ [ -x "$pack" ] && [ -x "$runtime" ]; } || fail "build lumo-pack and lumo-runtime first (looked in $build/bin)"

mkdir -p "$tp"
sha256_ok() { echo "$ace_sha256  $1" | sha256sum --check --status; }
if [ ! -f "$tp/$ace_tarball" ] || ! sha256_ok "$tp/$ace_tarball"; then
  command -v npm >/dev/null || fail "npm is missing (run scripts/setup.sh) and $tp/$ace_tarball is not cached"
  echo "== Fetching ace-builds@$ace_version with npm pack"
  rm -f "$tp/$ace_tarball"
  if ! (cd "$tp" && timeout 120 npm pack "ace-builds@$ace_version" --ignore-scripts \
          --fetch-retries=1 --fetch-timeout=30000 >npm-pack.log 2>&1); then
    tail -n 5 "$tp/npm-pack.log" >&2 || true
    fail "could not fetch ace-builds@$ace_version from the npm registry and nothing is cached" \
         "in $tp (full log: $tp/npm-pack.log)"
  fi
  [ -f "$tp/$ace_tarball" ] || fail "npm pack did not leave $tp/$ace_tarball"
  sha256_ok "$tp/$ace_tarball" || fail "$tp/$ace_tarball does not have the pinned SHA-256 checksum"
fi

unpacked=$tp/ace-builds-$ace_version
if [ ! -f "$unpacked/.complete" ]; then
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  tar -xzf "$tp/$ace_tarball" -C "$unpacked"
  touch "$unpacked/.complete"
fi
pkg=$unpacked/package
[ -f "$pkg/editor.html" ] || fail "the package has no editor.html"

# The app folder: editor.html and the script folder it loads ace.js from (the
# editor loads its theme, mode and worker from that same folder).
script_dir=$(sed -n 's|.*<script[^>]*src="\([^"]*\)/ace\.js".*|\1|p' "$pkg/editor.html" | head -n 1)
{ [ -n "$script_dir" ] && [ -f "$pkg/$script_dir/ace.js" ]; } ||
  fail "editor.html does not load ace.js from a folder of the package"
app_dir=$tp/ace-app
if [ ! -f "$app_dir/.complete" ]; then
  rm -rf "$app_dir"
  mkdir -p "$app_dir/www/$(dirname "$script_dir")"
  cp "$pkg/editor.html" "$pkg/LICENSE" "$app_dir/www/"
  cp -r "$pkg/$script_dir" "$app_dir/www/$script_dir"
  touch "$app_dir/.complete"
fi

# ---- Package and run -------------------------------------------------------
exe=$tp/ace-editor
echo "== Packaging editor.html (scripts from $script_dir/) into $exe"
"$pack" build --ini "$here/ace-editor.ini" --app "$app_dir/www" --script "$here/verdict.js" \
  -o "$exe" >/dev/null

home=$(mktemp -d "$tp/home.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" "$home/config" "$home/data" "$home/cache"
chmod 700 "$home/run"
shot=$tp/ace-editor.png
log=$tp/ace-editor.log
rm -f "$shot"
echo "== Running it under Xvfb"
status=0
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash "$here/run-thirdparty.sh" --in-display "$exe" "$shot" "$log" "$home" ||
  status=$?
if [ "$status" -ne 0 ] && [ -s "$log" ]; then
  echo "-- last lines of the app's output ($log):" >&2
  tail -n 20 "$log" >&2
fi
exit "$status"
