#!/usr/bin/env bash
# Builds and runs the benchmarks (build/bench/bench_*). A benchmark fails
# when its run goes wrong (wrong status or record count); bench_wait_cpu
# also fails when waiting for a silent device costs 5% of a core or more,
# which only a spinning wait would; bench_parallel_collect when 32
# collections at once take more than 1.3 times one collection alone.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
status=0
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "--- $(basename "$b")"
  case "$(basename "$b")" in
    bench_wait_cpu | bench_parallel_collect) "$b" --check || status=1 ;;
    *) "$b" || status=1 ;;
  esac
done
exit $status
