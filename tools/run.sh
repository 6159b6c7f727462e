#!/usr/bin/env bash
# Builds the application in release mode and starts it on its embedded
# defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORN_TESTS=OFF
cmake --build "$build" --target qorn-xa
exec "$build/src/qorn-xa"
