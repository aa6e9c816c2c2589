#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, step by
# step (name one or more steps to run only those):
#   regular  the regular build (build/): unit, integration, install, package
#            and host-language tests, the console's API and browser tests
#            (ctest)
#   asan     the unit, integration, fault-matrix and concurrency tests under
#            AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   tsan     the concurrency and integration tests under ThreadSanitizer
#            (build-tsan/)
#   fuzz     the libFuzzer target for a bounded time (FUZZ_SECONDS, default 60)
#   bench    the benchmarks and their checks
#   wine     the 32-bit Windows library and its tests under Wine
# Every step configures its build with what the step needs, whatever an
# earlier run (scripts/run-demo.sh, a build by hand) left in the cache; a
# step that finds no test or no benchmark fails. The last line counts the
# steps: "N passed, M failed"; the exit code is 0 only when none failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Options of the regular build, set on every run.
regular_options=(-DORVI_TESTS=ON -DORVI_TOOLS=ON -DORVI_BENCH=ON -DORVI_INSTALL=ON -DORVI_GLYPHS=ON
                 -DORVI_SANITIZE=OFF -DORVI_FUZZ=OFF)

step_regular() {
  cmake -S . -B build -G Ninja "${regular_options[@]}" >/dev/null &&
    cmake --build build -j"$jobs" &&
    (cd build && ctest --output-on-failure --no-tests=error)
}

step_asan() {
  cmake -S . -B build-asan -G Ninja -DORVI_TESTS=ON -DORVI_SANITIZE=ON -DORVI_FUZZ=OFF -DORVI_BENCH=OFF \
    -DORVI_TOOLS=OFF -DORVI_INSTALL=OFF >/dev/null &&
    cmake --build build-asan -j"$jobs" --target orvi_unit_tests orvi_integration_tests orvi_fault_tests \
      orvi_concurrency_tests || return 1
  local t rc=0
  for t in orvi_unit_tests orvi_integration_tests orvi_fault_tests orvi_concurrency_tests; do
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      build-asan/tests/$t --gtest_brief=1 || rc=1
  done
  return $rc
}

step_tsan() {
  cmake -S . -B build-tsan -G Ninja -DORVI_TESTS=ON -DORVI_TSAN=ON -DORVI_SANITIZE=OFF -DORVI_FUZZ=OFF \
    -DORVI_BENCH=OFF -DORVI_TOOLS=OFF -DORVI_INSTALL=OFF >/dev/null &&
    cmake --build build-tsan -j"$jobs" --target orvi_concurrency_tests orvi_integration_tests || return 1
  # Without address randomization where the system lets us: the sanitizer's
  # runtime refuses the memory layout that some kernels' stronger
  # randomization produces.
  local norandom=() t rc=0
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  for t in orvi_concurrency_tests orvi_integration_tests; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "${norandom[@]}" \
      build-tsan/tests/$t --gtest_brief=1 || rc=1
  done
  return $rc
}

step_fuzz() { scripts/fuzz.sh "${FUZZ_SECONDS:-60}"; }

step_bench() { scripts/bench.sh; }

step_wine() { scripts/wine-tests.sh; }

all_steps=(regular asan tsan fuzz bench wine)
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")
for s in "${steps[@]}"; do
  declare -F "step_$s" >/dev/null || { echo "run-tests: no step '$s' (steps: ${all_steps[*]})"; exit 2; }
done

scripts/setup.sh test || { echo "run-tests: setup failed"; exit 1; }

passed=0
failed=0
failed_steps=()
for s in "${steps[@]}"; do
  echo
  echo "=== $s"
  if "step_$s"; then
    passed=$((passed + 1))
    echo "=== $s: passed"
  else
    failed=$((failed + 1))
    failed_steps+=("$s")
    echo "=== $s: FAILED"
  fi
done

echo
[ $failed -eq 0 ] || echo "failed steps: ${failed_steps[*]}"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
