#!/usr/bin/env bash
# Builds the unit and integration tests over the headless fakes with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (any report ends the test that made it), and runs them with CTest.
# The tests that need a real window (gtk, e2e, the third-party application) are left out.
#
# The build folder, build/sanitize, also holds the fuzz targets: scripts/fuzz.sh configures it
# through "sanitize.sh --configure", so that both share one build of the libraries.
#   scripts/sanitize.sh              configure, build everything, run the tests
#   scripts/sanitize.sh --configure  configure only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

build=build/sanitize
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$PWD
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DLUMO_BUILD_FUZZ=ON -DLUMO_DISPLAY_TESTS=OFF >/dev/null
[ "${1:-}" = "--configure" ] && exit 0

export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
