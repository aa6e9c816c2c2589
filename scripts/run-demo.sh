#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo against the built-in
# simulator on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo
cmake -S . -B build -G Ninja -DORVI_TESTS=OFF -DORVI_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target orvi
exec build/orvi demo "$@"
