#!/usr/bin/env bash
# Builds a release of Lumo and makes its packages in out/:
#
#   out/lumo_<version>_amd64.deb    lumo-pack, both runtimes, lumo.d.ts, docs, manual page
#   out/lumo-pack-<version>.tgz     the npm package (npm pack; not published from here)
#
# lumo-pack and the Linux runtime are built in build/release, the Windows (i686) runtime in
# build/release-win32, both as CMake's Release: optimized for size, with link-time
# optimization, unused sections dropped and symbols stripped (CMakeLists.txt says which flags
# and why). The version is the CMake project's. Packages depend only on the sources: times come
# from SOURCE_DATE_EPOCH, by default the last commit's time. Needs only scripts/setup.sh's
# packages; ends with a check of the .deb unpacked into a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

bash scripts/setup.sh
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

echo "== lumo-pack and the Linux runtime (build/release)"
# An empty LUMO_WINDOWS_RUNTIME_DIR: the released lumo-pack looks for runtimes only where it is
# installed, never in a build folder.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TESTS=OFF \
  -DLUMO_WINDOWS_RUNTIME_DIR= >/dev/null
cmake --build build/release -j2 --target lumo-pack lumo-runtime

echo "== The Windows runtime (build/release-win32)"
cmake -S . -B build/release-win32 -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >/dev/null
cmake --build build/release-win32 -j2 --target lumo-runtime

echo "== Packages (out/)"
mapfile -t made < <(bash scripts/make-packages.sh --lumo-pack build/release/bin/lumo-pack \
  --linux-runtime build/release/bin/lumo-runtime \
  --windows-runtime build/release-win32/bin/lumo-runtime.exe --out out)
deb=${made[0]} npm_package=${made[1]}

echo "== Check: the .deb unpacked into a folder packages for both systems"
check=$(mktemp -d /tmp/lumo-release-check.XXXXXX)
trap 'rm -rf "$check"' EXIT
dpkg -x "$deb" "$check/root"
mkdir -p "$check/www"
echo '<!doctype html><title>Hello</title><p>Hello' >"$check/www/index.html"
printf '[App]\nID=hello\nName=Hello\nDirName=www\n' >"$check/lumo.ini"
head -c 153600 /dev/urandom >"$check/WebView2Loader.dll"  # the size of the real x86 loader
pack=$check/root/usr/bin/lumo-pack
"$pack" build --ini "$check/lumo.ini" --app "$check/www" -o "$check/hello" >/dev/null
"$pack" build --target windows --ini "$check/lumo.ini" --app "$check/www" -o "$check/hello.exe" \
  --webview2-loader "$check/WebView2Loader.dll" >/dev/null
for pair in "hello:lumo-runtime" "hello.exe:lumo-runtime.exe"; do
  package=$check/${pair%%:*} runtime=$check/root/usr/share/lumo/runtimes/${pair#*:}
  cmp -s -n "$(stat -c %s "$runtime")" "$runtime" "$package" ||
    { echo "release: $package does not start with $runtime" >&2; exit 1; }
  "$pack" list "$package" | grep -q 'www/index.html' ||
    { echo "release: $package lists no www/index.html" >&2; exit 1; }
done

echo
printf '%-34s %10s\n' "file" "bytes"
for file in "$deb" "$npm_package" build/release/bin/lumo-pack build/release/bin/lumo-runtime \
  build/release-win32/bin/lumo-runtime.exe "$check/hello" "$check/hello.exe"; do
  printf '%-34s %10s\n' "${file#"$check/"}" "$(stat -c %s "$file")"
done
echo "(hello: one small index.html; hello.exe with a 150 KiB loader file)"
