#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer included) in build/fuzz and runs each one briefly.
# A crash or a failed property stops the script with a non-zero status and
# leaves the input under build/fuzz/artifacts/.
#
#   tools/fuzz.sh                 # every target, 20 s each
#   FUZZ_SECONDS=60 tools/fuzz.sh fuzz_offline_path
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"
build=build/fuzz
targets=(fuzz_rewrite_playlist_line fuzz_offline_path fuzz_segment_name)
if [ "$#" -gt 0 ]; then targets=("$@"); fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQORN_FUZZ=ON -DQORN_SANITIZE=ON -DQORN_TESTS=ON >/dev/null
ninja -C "$build" -j "$jobs" "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$target"
  if [ -d "$seeds" ]; then cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
  echo "== $target (${seconds} s)"
  log="$build/artifacts/$target.log"
  status=0
  "$build/tests/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1 || status=$?
  tail -n 12 "$log"
  if [ "$status" -ne 0 ]; then
    echo "$target failed (status $status); inputs in $build/artifacts/" >&2
    exit "$status"
  fi
done
echo "all fuzz targets ran clean"
