#!/usr/bin/env bash
# The release packages, made by scripts/make-packages.sh (as scripts/release.sh makes them) from
# the binaries of the build under test, and used as a user uses them, offline:
#
# - the .deb: its control fields, dependencies and files; unpacked with dpkg -x into a folder
#   of its own, its lumo-pack packages for Linux and for Windows with the runtimes it carries;
# - the npm package: installed from its tarball into a new project (npm install --offline), its
#   lumo-pack packages an app through npx, for both systems, and lumo.d.ts is its types entry.
#
# The Windows runtime is a stand-in, as the build under test makes none: the i686 version probe
# (tests/windows_pack/probe), a MinGW program with the runtime's resources.
#
# Environment: LUMO_PACK, LUMO_RUNTIME, WINDOWS_RUNTIME (the stand-in), SOURCE_DIR.
set -euo pipefail

fail() {
  echo "packages_test: FAIL: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps help2man npm; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/setup.sh"
done
[[ -f ${WINDOWS_RUNTIME:-} ]] || fail "no Windows stand-in runtime at '${WINDOWS_RUNTIME:-}'"

work=$(mktemp -d /tmp/lumo-packages-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
# npm keeps its cache and settings here, and never asks the network.
export npm_config_cache=$work/npm-cache npm_config_userconfig=$work/npmrc npm_config_offline=true
export npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false

version=$("$LUMO_PACK" --version | sed -n 's/^lumo-pack //p')
bash "$SOURCE_DIR/scripts/make-packages.sh" --lumo-pack "$LUMO_PACK" \
  --linux-runtime "$LUMO_RUNTIME" --windows-runtime "$WINDOWS_RUNTIME" --out "$work/out" \
  >"$work/made.txt"
arch=$(dpkg --print-architecture)
deb=$work/out/lumo_${version}_${arch}.deb
tgz=$work/out/lumo-pack-$version.tgz
[[ -f $deb ]] || fail "no $deb; make-packages said: $(cat "$work/made.txt")"
[[ -f $tgz ]] || fail "no $tgz; make-packages said: $(cat "$work/made.txt")"

# The web project every step packages (the npm package is installed into it later), and what
# a package made from it must hold.
project=$work/project
mkdir -p "$project/www/js"
echo '<!doctype html><title>Hello</title><script src="js/main.js"></script>' >"$project/www/index.html"
echo 'console.log("hello");' >"$project/www/js/main.js"
printf '[App]\nID=hello\nName=Hello\nDirName=www\n' >"$project/lumo.ini"
head -c 153600 /dev/urandom >"$project/WebView2Loader.dll"
# Packages the project with `pack...` (a command, run in the project) for `target` into
# `output`, and checks that the output is the runtime `runtime` followed by the app's archive.
check_pack() {  # what runtime output target pack...
  local what=$1 runtime=$2 output=$3 target=$4
  shift 4
  local extra=()
  [[ $target == windows ]] && extra=(--webview2-loader WebView2Loader.dll)
  (cd "$project" && "$@" build --target "$target" --ini lumo.ini --app www -o "$output" \
    "${extra[@]}") >"$work/pack.log" 2>&1 || fail "$what: lumo-pack build failed: $(cat "$work/pack.log")"
  cmp -s -n "$(stat -c %s "$runtime")" "$runtime" "$output" ||
    fail "$what: $output does not start with the runtime $runtime"
  local listed
  listed=$(cd "$project" && "$@" list "$output") || fail "$what: lumo-pack list $output failed"
  for entry in lumo.ini www/index.html www/js/main.js; do
    grep -q " $entry\$" <<<"$listed" || fail "$what: $entry missing from $output: $listed"
  done
}

echo "== The .deb"
info=$(dpkg-deb --info "$deb")
for field in "Package: lumo" "Version: $version" "Architecture: $arch"; do
  grep -q "^ $field\$" <<<"$info" || fail "the .deb has no '$field': $info"
done
depends=$(dpkg-deb --field "$deb" Depends)
# lumo-pack needs the C and C++ libraries and zlib; the Linux runtime WebKitGTK and GTK.
# One package name per line, versions and alternatives dropped, compared as plain text.
depends_names=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ')
for package in libc6 libstdc++6 zlib1g libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -Fxq "$package" <<<"$depends_names" || fail "Depends lacks $package: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/lumo-pack ./usr/share/lumo/runtimes/lumo-runtime \
  ./usr/share/lumo/runtimes/lumo-runtime.exe ./usr/share/man/man1/lumo-pack.1.gz \
  ./usr/share/doc/lumo/README.md ./usr/share/doc/lumo/api.md ./usr/share/lumo/lumo.d.ts; do
  grep -q " $file\$" <<<"$contents" || fail "the .deb lacks $file"
done
# Unpacked into any folder, as dpkg -x does, lumo-pack finds both runtimes below it.
unpacked=$work/some/folder
mkdir -p "$unpacked"  # dpkg -x makes only the last folder of the path
dpkg -x "$deb" "$unpacked"
# roff escapes the option's hyphens: \-\-target
gzip -dc "$unpacked/usr/share/man/man1/lumo-pack.1.gz" | grep -qF -- '\-\-target' ||
  fail "the manual page does not describe --target"
check_pack "deb, linux" "$unpacked/usr/share/lumo/runtimes/lumo-runtime" "$work/deb-hello" linux \
  "$unpacked/usr/bin/lumo-pack"
check_pack "deb, windows" "$unpacked/usr/share/lumo/runtimes/lumo-runtime.exe" \
  "$work/deb-hello.exe" windows "$unpacked/usr/bin/lumo-pack"

echo "== The npm package"
(cd "$project" && npm init -y >/dev/null && npm install --save-dev "$tgz" >"$work/npm.log" 2>&1) ||
  fail "npm install of $tgz failed: $(cat "$work/npm.log")"
installed=$project/node_modules/lumo-pack
grep -q '"lumo-pack": "file:' "$project/package.json" || fail "not saved as a dependency"
[[ $(cd "$project" && npx lumo-pack --version) == "lumo-pack $version" ]] ||
  fail "npx lumo-pack --version does not answer $version"
check_pack "npm, linux" "$installed/share/lumo/runtimes/lumo-runtime" "$work/npm-hello" linux \
  npx lumo-pack
check_pack "npm, windows" "$installed/share/lumo/runtimes/lumo-runtime.exe" "$work/npm-hello.exe" \
  windows npx lumo-pack
cmp -s "$SOURCE_DIR/resources/lumo.d.ts" "$installed/lumo.d.ts" || fail "lumo.d.ts is not installed"
node -e 'process.exit(require(process.argv[1]).types === "lumo.d.ts" ? 0 : 1)' \
  "$installed/package.json" || fail "the package's types entry is not lumo.d.ts"
# An editor's view: a script of the project whose jsconfig.json names the package among its
# types sees window.lumo typed (without it, `lumo` is an unknown name), and a call of a function
# that does not exist is an error. Checked with the TypeScript compiler that the typings test
# installs into the build folder, when it is there.
if [[ -x ${TSC:-} ]]; then
  mkdir -p "$project/typed"
  cat >"$project/typed/jsconfig.json" <<'JSON'
{ "compilerOptions": { "types": ["lumo-pack"], "checkJs": true, "noEmit": true, "strict": true,
                       "lib": ["es2020", "dom"] },
  "include": ["*.js"] }
JSON
  echo 'lumo.window.setTitle({title: "Hi"}); window.lumo.app.close();' >"$project/typed/ok.js"
  (cd "$project/typed" && "$TSC" -p jsconfig.json --pretty false) >"$work/tsc.log" 2>&1 ||
    fail "window.lumo is not typed through the package: $(cat "$work/tsc.log")"
  echo 'lumo.window.noSuchFunction();' >"$project/typed/wrong.js"
  if (cd "$project/typed" && "$TSC" -p jsconfig.json --pretty false) >"$work/tsc.log" 2>&1 ||
    ! grep -q "wrong.js.*noSuchFunction" "$work/tsc.log"; then
    fail "a call of a function window.lumo lacks is no error: $(cat "$work/tsc.log")"
  fi
fi

# The same lumo-pack from either package packs the same app into the same bytes.
cmp -s "$work/deb-hello" "$work/npm-hello" || fail "the .deb's and the npm package's Linux packs differ"
cmp -s "$work/deb-hello.exe" "$work/npm-hello.exe" || fail "the Windows packs differ"
echo "packages_test: ok ($(basename "$deb"), $(basename "$tgz"))"
