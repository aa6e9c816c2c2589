#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for the given seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DORVI_FUZZ=ON -DORVI_TESTS=OFF -DORVI_TOOLS=OFF \
  -DORVI_BENCH=OFF -DORVI_GLYPHS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_exports
# Collections write record files into the current directory: run in a
# scratch directory of the build.
mkdir -p build-fuzz/corpus build-fuzz/scratch
cd build-fuzz/scratch
../fuzz/fuzz_exports -max_total_time="$seconds" -max_len=1400 -print_final_stats=1 ../corpus 2>&1 | tail -n 12
cd .. && rm -rf scratch
