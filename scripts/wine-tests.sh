#!/usr/bin/env bash
# The Windows library and its tests under Wine. Installs nothing (see
# scripts/setup.sh); needs g++-mingw-w64-i686, wine with wine32:i386, python3,
# and llvm, lld, clang for the MSVC import library and its host.
#   1. cross build of Orvi.dll (cmake --preset win32)
#   2. its export table and imports, from objdump; the imports of a host
#      linked with the MSVC import library Orvi.lib
#   3. under Wine, in a fresh WINEPREFIX: the DLL host (exports by name and
#      ordinal, resources, calling convention, type 2000 operations over
#      loopback TCP and over a pseudo-terminal mapped as COM7), the C
#      example host, the MSVC-ABI host, and the unit tests built for Windows.
# Where the kernel cannot run 32-bit programs (wine32 then fails with "Exec
# format error"), step 3 runs the 64-bit build of the same sources with
# wine64 (needs g++-mingw-w64-x86-64 and wine64).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=2

for tool in i686-w64-mingw32-g++-posix wine python3; do
  command -v "$tool" >/dev/null || { echo "wine-tests: $tool is missing (scripts/setup.sh test installs it)"; exit 1; }
done

passed=0
failed=0
step() { echo; echo "--- $*"; }
result() {  # name, exit code
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok: $1"; else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

step "cross build: Orvi.dll (i686)"
cmake --preset win32 >/dev/null
cmake --build build-win32 -j"$jobs"

step "export table and imports of Orvi.dll"
rc=0
python3 tests/wine/check_exports.py i686-w64-mingw32-objdump build-win32/Orvi.dll src/core/catalogue.inc || rc=$?
result "export table" $rc

step "MSVC import library: imports of a host linked with Orvi.lib"
rc=0
if [ -f build-win32/orvi_msvc_host.exe ]; then
  imports=$(i686-w64-mingw32-objdump -p build-win32/orvi_msvc_host.exe |
    awk '/DLL Name: Orvi.dll/ { on = 1; next } /DLL Name:/ { on = 0 } on && NF == 3 && $1 ~ /^[0-9]+$/ { print $3 }' |
    sort | tr '\n' ' ')
  echo "imported from Orvi.dll: $imports"
  [ "$imports" = "GetDllVer InitSocket SearchCard " ] || rc=1
else
  echo "wine-tests: build-win32/orvi_msvc_host.exe was not built (needs llvm, lld and clang: scripts/setup.sh test)"
  rc=1
fi
result "MSVC import library" $rc

# Which Wine runs the programs.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  build=$root/build-win32
  WINE=wine
else
  echo "wine-tests: this kernel does not run 32-bit programs; running the 64-bit build under wine64"
  if [ ! -x /usr/lib/wine/wine64 ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "wine-tests: wine64 and g++-mingw-w64-x86-64 are needed for that"
    exit 1
  fi
  step "cross build: the same sources for x86_64"
  cmake --preset win64-wine >/dev/null
  cmake --build build-win64 -j"$jobs"
  build=$root/build-win64
  WINE=/usr/lib/wine/wine64
fi
# The glyph tables are embedded when the build made them.
glyph_flag=""
[ -f "$build/glyphs/gb2312.bin" ] && glyph_flag=--glyphs

export WINEPREFIX=$build/wineprefix-$$ WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
run_dir=$build/wine-run
rm -rf "$run_dir"
mkdir -p "$run_dir"
peers=()
cleanup() {
  for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

step "Wine prefix"
start=$(date +%s)
# One server for the whole run, kept until the cleanup ends it. Its output
# is discarded: at exit it lists every object it still holds (thousands of
# lines), and a server that a later program started would write that list
# into this script's output.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 || true
$WINE wineboot -i >/dev/null 2>&1 || true
echo "prefix ready in $(( $(date +%s) - start )) s"

# A type 2000 controller on loopback TCP and one on a pseudo-terminal that
# Wine shows as COM7: the simulator of the orvi tool (built natively here
# when it is missing), or the scripted peer of tests/wine when that cannot
# be built or ORVI_WINE_PEER=script asks for it.
records=3
if [ ! -x build/orvi ]; then
  step "native build of the orvi tool (simulators)"
  { cmake -S . -B build -G Ninja >/dev/null && cmake --build build -j"$jobs" --target orvi; } ||
    echo "wine-tests: no orvi tool; using the scripted peer"
fi
start_peer() {  # output file, tcp|pty
  local out=$1 mode=$2
  if [ -x build/orvi ] && [ "${ORVI_WINE_PEER:-}" != script ]; then
    if [ "$mode" = tcp ]; then
      build/orvi sim --type 2000 --tcp 127.0.0.1:0 --opt records=$records --seconds 240 >"$out" 2>&1 &
    else
      build/orvi sim --type 2000 --pty --opt records=$records --seconds 240 >"$out" 2>&1 &
    fi
  else
    python3 -u tests/wine/peer2000.py "$mode" --records $records --seconds 240 >"$out" 2>&1 &
  fi
  peers+=($!)
  for _ in $(seq 50); do
    [ -s "$out" ] && return 0
    sleep 0.1
  done
  echo "wine-tests: peer did not start: $(cat "$out")"
  return 1
}
start_peer "$run_dir/tcp-peer.txt" tcp
tcp_port=$(grep -oE '127\.0\.0\.1:[0-9]+|^tcp [0-9]+' "$run_dir/tcp-peer.txt" | grep -oE '[0-9]+$' | head -1)
start_peer "$run_dir/pty-peer.txt" pty
pty_path=$(grep -oE '/dev/pts/[0-9]+' "$run_dir/pty-peer.txt" | head -1)
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$pty_path" "$WINEPREFIX/dosdevices/com7"
echo "controller on 127.0.0.1:$tcp_port and on $pty_path (COM7)"
# A four-digit port that nobody listens on.
refused_port=$(python3 -c '
import random, socket
for p in random.sample(range(1024, 10000), 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p))
    except OSError:
        continue
    print(p)
    break')

step "DLL host"
rc=0
(cd "$run_dir" && $WINE "$build/orvi_dll_host.exe" Orvi.dll $glyph_flag --tcp "$tcp_port" --com 7 \
  --records $records --refused "$refused_port") | tee "$run_dir/host.txt" || rc=$?
result "DLL host" $rc

if ! grep -q '^skipped: type 2000' "$run_dir/host.txt"; then
  # The DLL reads port options from the environment: one it cannot apply on
  # Windows fails OpenComm with 114; parity emulation still finds the device.
  step "port options from ORVI_PORT_OPTIONS"
  rc=0
  (cd "$run_dir" && ORVI_PORT_OPTIONS="7=lowlatency" $WINE "$build/orvi_dll_host.exe" Orvi.dll --com 7 --port-options 114 &&
    ORVI_PORT_OPTIONS="7=rs485=rts-after-send" $WINE "$build/orvi_dll_host.exe" Orvi.dll --com 7 --port-options 114 &&
    ORVI_PORT_OPTIONS="COM7=echo" $WINE "$build/orvi_dll_host.exe" Orvi.dll --com 7 --port-options 114 &&
    ORVI_PORT_OPTIONS="7=emulate-parity" $WINE "$build/orvi_dll_host.exe" Orvi.dll --com 7 --port-options 105) || rc=$?
  result "port options" $rc
fi

step "C example host (import library)"
example_args=(127.0.0.1 "$tcp_port")
grep -q '^skipped: type 2000' "$run_dir/host.txt" && example_args=()
rc=0
# With the wire trace on: the DLL reads ORVI_TRACE of the host process.
rm -f "$run_dir/trace.txt"
(cd "$run_dir" && ORVI_TRACE=trace.txt \
  $WINE "$build/orvi_example_host.exe" "${example_args[@]}") || rc=$?
if [ ${#example_args[@]} -gt 0 ] && [ $rc -eq 0 ]; then
  if grep -q 'SearchCtrl type 2000' "$run_dir/trace.txt" 2>/dev/null &&
     grep -qE ' -> 01 F0( 00){13} F2$' "$run_dir/trace.txt" && grep -q 'end status 105' "$run_dir/trace.txt"; then
    echo "trace written by the DLL:"; sed 's/^/  /' "$run_dir/trace.txt" | head -12
  else
    echo "no wire trace from the DLL"; rc=1
  fi
fi
result "example host" $rc

step "MSVC-ABI host (Orvi.lib)"
rc=0
(cd "$run_dir" && $WINE "$build/orvi_msvc_host.exe") || rc=$?
result "MSVC host" $rc

if [ -f "$build/orvi_win_platform_tests.exe" ]; then
  step "Win32 platform layer: COM7 and loopback TCP"
  rc=0
  (cd "$run_dir" && ORVI_WINE_COM=7 ORVI_WINE_TCP=$tcp_port ORVI_WINE_REFUSED=$refused_port \
    $WINE "$build/orvi_win_platform_tests.exe" --gtest_brief=1) || rc=$?
  result "Win32 platform tests" $rc
fi

if [ -f "$build/orvi_win_unit_tests.exe" ]; then
  step "unit tests built for Windows"
  rc=0
  (cd "$run_dir" && $WINE "$build/orvi_win_unit_tests.exe" --gtest_brief=1) || rc=$?
  result "Windows unit tests" $rc
fi

echo
echo "wine-tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
