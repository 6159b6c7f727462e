#!/usr/bin/env bash
# Builds everything with the sanitizers and runs every test: the native unit
# and integration tests, the end-to-end tests of the real window under Xvfb
# and, once the front end exists, its own tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORN_SANITIZE=ON -DQORN_AUTOMATION=ON -DQORN_TESTS=ON
cmake --build "$build"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

# The fuzz targets, briefly: long runs are for tools/fuzz.sh by hand.
FUZZ_SECONDS="${FUZZ_SECONDS:-10}" bash tools/fuzz.sh

if [ -f web/package.json ]; then
  (cd web && npm ci --no-audit --no-fund && npm test)
fi
