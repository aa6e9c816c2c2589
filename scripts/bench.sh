#!/usr/bin/env bash
# Builds and runs the benchmarks (build/bench/bench_*). A benchmark fails
# when its run goes wrong (wrong status or record count); bench_wait_cpu
# also fails when waiting for a silent device costs 5% of a core or more,
# which only a spinning wait would; bench_parallel_collect when 32
# collections at once take more than 1.3 times one collection alone;
# bench_adapter when parity emulation or echo discard adds 3% or more to a
# collection's mandated waits. Fails
# as well when no benchmark ran.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks are switched on whatever the build's cache held before.
cmake -S . -B build -G Ninja -DORVI_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
status=0
ran=0
for src in bench/bench_*.cpp; do
  name=$(basename "$src" .cpp)
  b=build/bench/$name
  if [ ! -x "$b" ]; then
    echo "--- $name: not built"
    status=1
    continue
  fi
  echo "--- $name"
  ran=$((ran + 1))
  case "$name" in
    bench_wait_cpu | bench_parallel_collect | bench_adapter) "$b" --check || status=1 ;;
    *) "$b" || status=1 ;;
  esac
done
if [ $ran -eq 0 ]; then
  echo "bench.sh: no benchmark ran"
  exit 1
fi
exit $status
