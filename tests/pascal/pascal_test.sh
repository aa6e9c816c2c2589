#!/usr/bin/env bash
# Compiles the generated Pascal unit with a host in Free Pascal's Delphi mode
# and runs it against libOrvi.so and a simulated controller bus on loopback.
#   pascal_test.sh <fpc> <Orvi.pas> <libOrvi.so> <orvi tool> <work dir>
set -euo pipefail
fpc=$1 unit=$2 library=$3 tool=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/lib"
# The unit links -lOrvi; the program loads the library's SONAME at run time.
ln -s "$(readlink -f "$library")" "$work/lib/libOrvi.so"
ln -s "$(readlink -f "$library")" "$work/lib/libOrvi.so.1"
cp "$unit" "$work/Orvi.pas"
"$fpc" -Mdelphi -Sew -vew -l- -FE"$work" -Fu"$work" -Fl"$work/lib" "$here/orvi_host.pas" >"$work/fpc.log" 2>&1 ||
  { cat "$work/fpc.log"; exit 1; }
# The Windows declarations (stdcall, Orvi.dll) compile as well.
mkdir -p "$work/windows"
cp "$unit" "$work/windows/Orvi.pas"
"$fpc" -Mdelphi -dMSWINDOWS -Sew -vew -l- -s -FE"$work/windows" "$work/windows/Orvi.pas" >"$work/fpc-windows.log" 2>&1 ||
  { cat "$work/fpc-windows.log"; exit 1; }
# Every export but the Linux-only OrviSetComPath carries both conventions.
if grep 'external OrviLibrary' "$unit" | grep -v "'OrviSetComPath'" |
   grep -vF '{$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OrviLibrary'; then
  echo "the declarations above lack the stdcall/cdecl choice"; exit 1
fi

"$tool" sim --type 2000 --tcp 127.0.0.1:0 --opt stations=1,2 --opt records=5 >"$work/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the simulator did not start"; cat "$work/sim.out"; exit 1; }
LD_LIBRARY_PATH="$work/lib" "$work/orvi_host" "$port" "$work/records.txt"
