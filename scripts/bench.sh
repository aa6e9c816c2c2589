#!/usr/bin/env bash
# Builds and runs the benchmarks (build/bench/bench_*). A benchmark fails
# when its run goes wrong (wrong status or record count); bench_wait_cpu
# also fails when waiting for a silent device costs 5% of a core or more,
# which only a spinning wait would.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
status=0
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "--- $(basename "$b")"
  case "$(basename "$b")" in
    bench_wait_cpu) "$b" --check || status=1 ;;
    *) "$b" || status=1 ;;
  esac
done
exit $status
