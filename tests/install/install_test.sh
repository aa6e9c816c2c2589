#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the installed tree and
# builds a C host against it twice, through find_package(Orvi) and through
# pkg-config; both run against the installed simulator on loopback.
#   install_test.sh <build dir> <cmake> <generator> <C compiler> <libdir>
set -euo pipefail
build=$1 cmake=$2 generator=$3 cc=$4 libdir=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvi-install.XXXXXX")
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
fail() { echo "install test: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

# The tree.
for f in "$libdir/libOrvi.so" "$libdir/libOrvi.so.1" include/orvi/orvi.h include/orvi/orvi_buffer.h \
         include/orvi/orvi_status.h bin/orvi "$libdir/cmake/Orvi/OrviConfig.cmake" \
         "$libdir/cmake/Orvi/OrviConfigVersion.cmake" "$libdir/pkgconfig/orvi.pc" \
         share/orvi/python/orvi.py share/orvi/dotnet/Orvi.cs share/orvi/pascal/Orvi.pas share/doc/orvi/LICENSE; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
real=$(readlink -f "$prefix/$libdir/libOrvi.so")
soname=$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libOrvi.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$prefix/$libdir/libOrvi.so.1")" = "$(basename "$real")" ] || fail "libOrvi.so.1 does not link to $real"
case "$(basename "$real")" in libOrvi.so.1.*) ;; *) fail "library file $(basename "$real")" ;; esac

# A host through the CMake package: only the prefix is given.
"$cmake" -S "$here/host" -B "$work/cmake-host" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake-host.log" 2>&1 || { cat "$work/cmake-host.log"; fail "find_package host: configure"; }
"$cmake" --build "$work/cmake-host" >>"$work/cmake-host.log" 2>&1 || { cat "$work/cmake-host.log"; fail "find_package host: build"; }

# The same host through pkg-config.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion orvi)" = "$(grep -m1 '^Version:' "$PKG_CONFIG_PATH/orvi.pc" | cut -d' ' -f2)" ] ||
  fail "pkg-config does not read orvi.pc"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$here/host/host.c" -o "$work/pc-host" \
  $(pkg-config --cflags --libs orvi) || fail "pkg-config host: build"

# The installed simulator behind a converter on loopback.
"$prefix/bin/orvi" sim --type 2000 --tcp 127.0.0.1:0 --seconds 120 >"$work/sim.txt" 2>&1 &
sim=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$work/sim.txt" && break
  sleep 0.1
done
port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$work/sim.txt" | grep -oE '[0-9]+$') || fail "simulator: $(cat "$work/sim.txt")"

echo "--- find_package(Orvi) host"
"$work/cmake-host/orvi_install_host" 127.0.0.1 "$port" || fail "find_package host: run"
echo "--- pkg-config host"
LD_LIBRARY_PATH=$prefix/$libdir "$work/pc-host" 127.0.0.1 "$port" || fail "pkg-config host: run"
echo "install test: ok"
