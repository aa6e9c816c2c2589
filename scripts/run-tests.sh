#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. unit and integration tests (ctest) of the regular build
#   2. the unit and integration tests again under AddressSanitizer + UndefinedBehaviorSanitizer
#   3. the concurrency test under ThreadSanitizer
#   4. the libFuzzer target for a bounded time (FUZZ_SECONDS, default 60)
#   5. the benchmarks' checks (CPU of waits, parallel collections)
#   6. the 32-bit Windows library and its tests under Wine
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

step "unit and integration tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DORVI_SANITIZE=ON -DORVI_BENCH=OFF -DORVI_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target orvi_unit_tests orvi_integration_tests orvi_concurrency_tests
for t in orvi_unit_tests orvi_integration_tests orvi_concurrency_tests; do
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-asan/tests/$t --gtest_brief=1 || fails=$((fails + 1))
done

step "concurrent calls under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DORVI_TSAN=ON -DORVI_BENCH=OFF -DORVI_TOOLS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target orvi_concurrency_tests
# Without address randomization where the system lets us: the sanitizer's
# runtime refuses the memory layout that some kernels' stronger
# randomization produces.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "${norandom[@]}" \
  build-tsan/tests/orvi_concurrency_tests --gtest_brief=1 || fails=$((fails + 1))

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
