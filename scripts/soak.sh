#!/usr/bin/env bash
# Runs each real-window test program (CTest label real_window: the gtk port's tests, the
# end-to-end tests, the third-party application, and the Windows programs under Wine) N times,
# one run at a time, and prints per program how many runs failed and how long each took. A test
# that fails at random shows up here; the logs of failed runs stay in build/soak-logs/.
#   scripts/soak.sh N [REGEX]   only the programs whose names match REGEX, when given
# Builds what it runs first (build/native, and the Windows build as scripts/test.sh makes it).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

runs=${1:?usage: scripts/soak.sh N [REGEX]}
filter=${2:-.}
logs=build/soak-logs
rm -rf "$logs"
mkdir -p "$logs"

bash scripts/setup.sh || exit 1
build() {  # build-dir toolchain-file|"" [target]
  local dir=$1 toolchain=$2 target=${3:-} log
  log=$logs/build-$(basename "$dir").log
  { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$toolchain} &&
    cmake --build "$dir" -j2 ${target:+--target "$target"}; } \
    >>"$log" 2>&1 || { echo "the build of $dir failed: $log" >&2; exit 1; }
}
build build/native ""
# Only the Windows build that this kernel's Wine runs is built whole; the 32-bit one's start-up
# tests tell whether it is that one.
build build/win32 cmake/toolchain-mingw-i686.cmake lumo_startup_tests
trap cleanup_wine_prefix EXIT
prepare_wine_prefix || exit 1
if [[ $LUMO_WINE_BUILD == build/win64 ]]; then
  build build/win64 cmake/toolchain-mingw-x86_64.cmake
else
  build build/win32 cmake/toolchain-mingw-i686.cmake
fi

programs() {  # build-dir: the real-window programs CTest knows there, matching the filter
  ctest --test-dir "$1" -N -L real_window | sed -n 's/^ *Test *#[0-9]*: //p' | grep -E "$filter"
}

rows=()
total_failed=0
soak() {  # build-dir [wrapper...]
  local dir=$1 program i start seconds failed times
  shift
  for program in $(programs "$dir"); do
    failed=0
    times=""
    for ((i = 1; i <= runs; i++)); do
      start=$(date +%s%N)
      if "$@" ctest --test-dir "$dir" -R "^${program}\$" --output-on-failure \
          >"$logs/$program-$i.log" 2>&1; then
        rm -f "$logs/$program-$i.log"
      else
        failed=$((failed + 1))
      fi
      seconds=$((($(date +%s%N) - start + 500000000) / 1000000000))
      times+="${times:+ }$seconds"
      printf '%-28s run %2d of %d: %s (%s s)\n' "$program" "$i" "$runs" \
        "$([[ -f $logs/$program-$i.log ]] && echo FAILED || echo ok)" "$seconds"
    done
    total_failed=$((total_failed + failed))
    rows+=("$(printf '%-28s %5d %6d   %s' "$program" "$runs" "$failed" "$times")")
  done
}

soak build/native
soak "$LUMO_WINE_BUILD" with_display

echo
printf '%-28s %5s %6s   %s\n' program runs failed "seconds per run"
printf '%s\n' "${rows[@]}"
[[ $total_failed == 0 ]]
