#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. unit and integration tests (ctest) of the regular build
#   2. the unit, integration and fault-matrix tests again under AddressSanitizer + UndefinedBehaviorSanitizer
#   3. the libFuzzer target for a bounded time (FUZZ_SECONDS, default 60)
#   4. the benchmarks' CPU checks
#   5. the 32-bit Windows library and its tests under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)
fails=0
step() { echo; echo "=== $*"; }

step "build and test (regular build)"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure) || fails=$((fails + 1))

step "unit, integration and fault-matrix tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DORVI_SANITIZE=ON -DORVI_BENCH=OFF -DORVI_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target orvi_unit_tests orvi_integration_tests orvi_fault_tests
for t in orvi_unit_tests orvi_integration_tests orvi_fault_tests; do
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-asan/tests/$t --gtest_brief=1 || fails=$((fails + 1))
done

step "fuzzing every export (${FUZZ_SECONDS:-60} s)"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || fails=$((fails + 1))

step "benchmark checks"
scripts/bench.sh || fails=$((fails + 1))

if [ -x scripts/wine-tests.sh ]; then
  step "Windows library under Wine"
  scripts/wine-tests.sh || fails=$((fails + 1))
fi

echo
if [ $fails -eq 0 ]; then
  echo "all test steps passed"
else
  echo "$fails test step(s) failed"
  exit 1
fi
