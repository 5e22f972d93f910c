#!/usr/bin/env bash
# Runs the whole test suite in four stages: the native build (g++), the sanitizer build (clang),
# the fuzz targets, then the Windows build under Wine. Installs what it needs first (Debian
# packages, see scripts/setup.sh). Every stage runs even when an earlier one failed; the output
# ends with one line per stage, and the exit status is non-zero when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

bash scripts/setup.sh || exit 1

logs=build/test-logs
mkdir -p "$logs"
summary=()
times=()
failed_stages=0

configure() {  # build-dir [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null && cmake --build "$dir" -j2
}

# Adds the stage's line to the summary from its CTest output (`log`), or from the counts given.
record() {  # stage seconds log|"" [passed failed]
  local stage=$1 seconds=$2 log=$3 passed=${4:-} failed=${5:-}
  if [[ -n "$log" ]]; then
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [[ -n "$line" ]]; then
      local total
      failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
      total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
      passed=$((total - failed))
    fi
  fi
  times+=("$stage ${seconds}")
  if [[ -z "$passed" ]]; then  # the stage ended before its tests ran (a build failure)
    summary+=("$stage: 0 passed, 1 failed")
    failed_stages=$((failed_stages + 1))
    return
  fi
  [[ $failed != 0 ]] && failed_stages=$((failed_stages + 1))
  summary+=("$stage: $passed passed, $failed failed")
}

echo "== Native build (g++)"
start=$SECONDS
if configure build/native; then
  ctest --test-dir build/native --output-on-failure -j2 2>&1 | tee "$logs/native.log"
  record native $((SECONDS - start)) "$logs/native.log"
else
  record native $((SECONDS - start)) ""
fi

echo "== Sanitizers (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
start=$SECONDS
: >"$logs/sanitizers.log"
bash scripts/sanitize.sh 2>&1 | tee "$logs/sanitizers.log"
record sanitizers $((SECONDS - start)) "$logs/sanitizers.log"

echo "== Fuzz targets, 30 s each"
start=$SECONDS
bash scripts/fuzz.sh 30 2>&1 | tee "$logs/fuzz.log"
fuzz_passed=$(grep -c '^ok ' "$logs/fuzz.log")
fuzz_failed=$(grep -c '^FAILED ' "$logs/fuzz.log")
if ((fuzz_passed + fuzz_failed == 0)); then
  record fuzz $((SECONDS - start)) ""
else
  record fuzz $((SECONDS - start)) "" "$fuzz_passed" "$fuzz_failed"
fi

echo "== Windows 32-bit build (MinGW-w64 i686), tests under Wine"
start=$SECONDS
trap cleanup_wine_prefix EXIT
: >"$logs/windows.log"
if configure build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake &&
   prepare_wine_prefix; then
  if [[ $LUMO_WINE_BUILD == build/win64 ]]; then
    echo "== This kernel cannot run the 32-bit Wine (no 32-bit program support):"
    echo "   the Windows tests run as a 64-bit build under wine64 instead."
    configure build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
  fi
  with_display ctest --test-dir "$LUMO_WINE_BUILD" --output-on-failure 2>&1 |
    tee "$logs/windows.log"
fi
record windows $((SECONDS - start)) "$logs/windows.log"

# The counts stand alone on their lines, one per stage, as test runners print them.
echo "== Summary (seconds: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g'); logs in $logs/)"
printf '%s\n' "${summary[@]}"
[[ $failed_stages == 0 ]]
