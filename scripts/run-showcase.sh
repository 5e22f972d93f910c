#!/usr/bin/env bash
# Builds everything, packages the showcase application and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j2

mkdir -p out
build/native/bin/lumo-pack build --ini examples/showcase/lumo.ini --app examples/showcase/www \
  -o out/showcase
echo "== Contents of out/showcase"
build/native/bin/lumo-pack list out/showcase
echo "== Running out/showcase"
out/showcase
