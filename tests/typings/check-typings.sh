#!/usr/bin/env bash
# Checks lumo.d.ts with the TypeScript compiler: calls_ok.ts compiles under --strict, and
# calls_wrong.ts fails with exactly the errors its lines are marked with. The new project of
# `lumo-pack init` is checked too: its app.js against its lumo.d.ts (jsconfig.json).
#
# Usage: check-typings.sh LUMO_PACK WORK_DIR
# The compiler is installed with npm into WORK_DIR once (a pinned version) and reused.
set -euo pipefail
pack=$1
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=5.9.3

fail() { echo "check-typings: $*" >&2; exit 1; }

tsc="$work/node_modules/.bin/tsc"
if [ ! -x "$tsc" ] || [ "$("$tsc" --version)" != "Version $version" ]; then
  command -v npm >/dev/null || fail "npm is missing (run scripts/setup.sh)"
  (cd "$work" && timeout 180 npm install --no-audit --no-fund --ignore-scripts \
     --no-save "typescript@$version" >npm-install.log 2>&1) ||
    { tail -n 5 "$work/npm-install.log" >&2; fail "could not install typescript@$version with npm"; }
fi

options=(--strict --noEmit --target es2020 --lib es2020,dom)

echo "== calls_ok.ts compiles"
"$tsc" "${options[@]}" "$here/calls_ok.ts" || fail "calls_ok.ts does not compile"

echo "== calls_wrong.ts fails with the marked errors"
set +e
"$tsc" "${options[@]}" --pretty false "$here/calls_wrong.ts" >"$work/wrong.log" 2>&1
status=$?
set -e
cat "$work/wrong.log"
[ $status -ne 0 ] || fail "calls_wrong.ts compiled, but every marked line is an error"
# "file(LINE,COL): error TSnnnn: ..." -> "LINE TSnnnn"
actual=$(sed -n 's/^.*calls_wrong\.ts(\([0-9]*\),[0-9]*): error \(TS[0-9]*\):.*$/\1 \2/p' \
           "$work/wrong.log" | sort -u)
expected=$(grep -n '// error TS[0-9]*$' "$here/calls_wrong.ts" |
             sed 's/^\([0-9]*\):.*\/\/ error \(TS[0-9]*\)$/\1 \2/' | sort -u)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the errors differ from the marked ones (< expected, > reported)"
fi

echo "== a new project's app.js checks against its lumo.d.ts"
project="$work/new-project"
rm -rf "$project"
"$pack" init "$project" --name "Typed App" >/dev/null
(cd "$project" && "$tsc" -p jsconfig.json --noEmit --strict) || fail "the new project's app.js does not check"
echo "check-typings: all passed"
