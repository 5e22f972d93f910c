#!/usr/bin/env bash
# Makes Lumo's installable packages from built binaries: the Debian package
# lumo_<version>_<arch>.deb and the npm package lumo-pack-<version>.tgz. Both hold the same tree,
# which lumo-pack searches relative to itself (tools/lumo-pack/runtimes.h):
#
#   bin/lumo-pack                          (usr/bin/lumo-pack in the .deb)
#   share/lumo/runtimes/lumo-runtime       the Linux runtime
#   share/lumo/runtimes/lumo-runtime.exe   the Windows (i686) runtime
#
# plus, when the source tree has them, resources/lumo.d.ts (the types of window.lumo) and
# docs/api.md, and in the .deb a manual page made from `lumo-pack --help` (help2man) and the
# dependencies dpkg-shlibdeps finds. The version is the one lumo-pack reports (the CMake project
# version). scripts/release.sh calls this with its Release binaries; the test suite calls it
# with the binaries of the build under test.
#
#   scripts/make-packages.sh --lumo-pack FILE --linux-runtime FILE --windows-runtime FILE \
#       --out DIR [--deb] [--npm]
#
# Without --deb or --npm it makes both. Set SOURCE_DATE_EPOCH for packages that do not depend
# on when they were made.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  sed -n '/^#   scripts/,/^#       --out/p' "$0" | sed 's/^# //' >&2
  exit 2
}
fail() {
  echo "make-packages: $*" >&2
  exit 1
}

lumo_pack= linux_runtime= windows_runtime= out= make_deb=0 make_npm=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --lumo-pack) lumo_pack=${2:-}; shift 2 ;;
    --linux-runtime) linux_runtime=${2:-}; shift 2 ;;
    --windows-runtime) windows_runtime=${2:-}; shift 2 ;;
    --out) out=${2:-}; shift 2 ;;
    --deb) make_deb=1; shift ;;
    --npm) make_npm=1; shift ;;
    *) usage ;;
  esac
done
[[ -n $lumo_pack && -n $linux_runtime && -n $windows_runtime && -n $out ]] || usage
if ((!make_deb && !make_npm)); then make_deb=1 make_npm=1; fi
for file in "$lumo_pack" "$linux_runtime" "$windows_runtime"; do
  [[ -f $file ]] || fail "$file not found"
done
[[ $(head -c 4 "$linux_runtime") == $'\x7fELF' ]] || fail "$linux_runtime is no Linux executable"
[[ $(head -c 2 "$windows_runtime") == MZ ]] || fail "$windows_runtime is no Windows executable"

version=$("$lumo_pack" --version | sed -n 's/^lumo-pack //p')
[[ $version =~ ^[0-9]+\.[0-9]+(\.[0-9]+)*$ ]] || fail "lumo-pack reports no version: $version"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/lumo-packages.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The executables both packages hold, with the modes they have there.
stage_tree() {  # prefix-folder
  local prefix=$1
  install -D -m 0755 "$lumo_pack" "$prefix/bin/lumo-pack"
  install -D -m 0755 "$linux_runtime" "$prefix/share/lumo/runtimes/lumo-runtime"
  install -D -m 0644 "$windows_runtime" "$prefix/share/lumo/runtimes/lumo-runtime.exe"
}
have_types=0
[[ -f $root/resources/lumo.d.ts ]] && have_types=1
have_api=0
[[ -f $root/docs/api.md ]] && have_api=1

if ((make_deb)); then
  arch=$(dpkg --print-architecture)
  deb=$work/deb
  stage_tree "$deb/usr"
  doc=$deb/usr/share/doc/lumo
  install -D -m 0644 "$root/README.md" "$doc/README.md"
  for page in startup.md archive-format.md resource-editing.md; do
    install -D -m 0644 "$root/docs/$page" "$doc/$page"
  done
  ((have_api)) && install -D -m 0644 "$root/docs/api.md" "$doc/api.md"
  ((have_types)) && install -D -m 0644 "$root/resources/lumo.d.ts" "$deb/usr/share/lumo/lumo.d.ts"

  # The manual page, from the help text lumo-pack prints.
  mkdir -p "$deb/usr/share/man/man1"
  help2man --no-info --section=1 \
    --name="build, list and extract packaged Lumo web applications" \
    --output="$work/lumo-pack.1" "$deb/usr/bin/lumo-pack"
  gzip -9n <"$work/lumo-pack.1" >"$deb/usr/share/man/man1/lumo-pack.1.gz"
  chmod 0644 "$deb/usr/share/man/man1/lumo-pack.1.gz"

  # The shared libraries of both Linux executables, as Debian package names and versions.
  mkdir -p "$work/shlibs/debian"
  printf 'Source: lumo\n\nPackage: lumo\nArchitecture: any\n' >"$work/shlibs/debian/control"
  depends=$(cd "$work/shlibs" &&
    dpkg-shlibdeps -O -e"$deb/usr/bin/lumo-pack" -e"$deb/usr/share/lumo/runtimes/lumo-runtime" |
    sed -n 's/^shlibs:Depends=//p')
  [[ -n $depends ]] || fail "dpkg-shlibdeps found no dependencies"

  mkdir -p "$deb/DEBIAN"
  cat >"$deb/DEBIAN/control" <<EOF
Package: lumo
Version: $version
Architecture: $arch
Maintainer: ${DEBFULLNAME:-Lumo developers} <${DEBEMAIL:-lumo@localhost}>
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: $depends
Section: devel
Priority: optional
Description: ship a web application as one desktop executable
 lumo-pack packages a web application (HTML, CSS, JavaScript, images) into
 one executable: the Lumo runtime, which shows the application in a native
 window around the system's web view and gives it native functions through
 window.lumo, with the application's files appended as an enciphered archive.
 .
 This package holds lumo-pack and the runtimes it packages: for Linux
 (GTK 3 and WebKitGTK 4.1) and for Windows (32-bit, WebView2), so that
 packages for Windows can be made on Linux too.
EOF
  find "$deb" -type d -exec chmod 0755 {} +
  if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then find "$deb" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; fi
  deb_file=$out/lumo_${version}_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$deb" "$deb_file" >/dev/null
  echo "$deb_file"
fi

if ((make_npm)); then
  npm_dir=$work/npm
  stage_tree "$npm_dir"
  install -m 0644 "$root/packaging/npm/README.md" "$npm_dir/README.md"
  files='"bin/", "share/"'
  types=
  if ((have_types)); then
    install -m 0644 "$root/resources/lumo.d.ts" "$npm_dir/lumo.d.ts"
    files+=', "lumo.d.ts"'
    types='"types": "lumo.d.ts",'
  fi
  if ((have_api)); then
    install -D -m 0644 "$root/docs/api.md" "$npm_dir/docs/api.md"
    files+=', "docs/"'
  fi
  # The bundled lumo-pack is a Linux x86-64 program: npm refuses the package elsewhere.
  cat >"$npm_dir/package.json" <<EOF
{
  "name": "lumo-pack",
  "version": "$version",
  "description": "Ship a web application as one desktop executable for Linux and Windows",
  "keywords": ["desktop", "webview", "packager", "executable"],
  "bin": { "lumo-pack": "bin/lumo-pack" },
  $types
  "files": [$files],
  "os": ["linux"],
  "cpu": ["x64"]
}
EOF
  # npm pack needs no network; its cache stays in the temporary folder.
  (cd "$npm_dir" &&
    npm_config_cache=$work/npm-cache npm pack --ignore-scripts --silent \
      --pack-destination "$out" >/dev/null)
  npm_file=$out/lumo-pack-$version.tgz
  [[ -f $npm_file ]] || fail "npm pack made no $npm_file"
  echo "$npm_file"
fi
