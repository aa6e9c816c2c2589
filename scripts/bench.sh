#!/usr/bin/env bash
# Builds and runs the benchmarks. --check: fail when a benchmark's own
# limits (CPU share, overhead) are exceeded.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
status=0
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "--- $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
