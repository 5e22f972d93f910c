#!/usr/bin/env bash
# Builds lumo-pack and the runtime as a release builds them (build/release: Release, optimized
# for size, the folder scripts/release.sh uses), packages the showcase application and runs it
# in a real window. Without a display it runs under Xvfb and saves a screenshot to
# out/showcase.png instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TESTS=OFF \
  -DLUMO_WINDOWS_RUNTIME_DIR= >/dev/null
cmake --build build/release -j2 --target lumo-pack lumo-runtime

mkdir -p out
build/release/bin/lumo-pack build --ini examples/showcase/lumo.ini --app examples/showcase/www \
  -o out/showcase
echo "== Contents of out/showcase"
build/release/bin/lumo-pack list out/showcase

if [ -n "${DISPLAY:-}" ]; then
  echo "== Running out/showcase"
  exec out/showcase
fi

echo "== No display: running out/showcase under Xvfb"
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash -c '
  NO_AT_BRIDGE=1 out/showcase &
  app=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Lumo Showcase$" | head -n 1)
  # Wait until the page has painted: a window with only its menu bar has a few hundred
  # colours at most, the painted page thousands.
  for i in $(seq 1 20); do
    sleep 1
    import -window root out/showcase.png
    [ "$(convert out/showcase.png -format %k info:)" -gt 1000 ] && break
  done
  echo "window ${window:-not found}; screenshot: out/showcase.png"
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
  [ -n "$window" ]
'
