#!/usr/bin/env bash
# Makes the Debian package with cpack and checks what it holds and needs.
#   deb_test.sh <build dir> <cpack>
set -euo pipefail
build=$1 cpack=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orvi-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "deb test: $*"; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/*.deb)
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/files"
for f in usr/lib/libOrvi.so.1 usr/lib/libOrvi.so usr/include/orvi/orvi.h usr/include/orvi/orvi_buffer.h \
         usr/include/orvi/orvi_status.h usr/bin/orvi usr/lib/cmake/Orvi/OrviConfig.cmake \
         usr/lib/pkgconfig/orvi.pc usr/share/orvi/python/orvi.py usr/share/orvi/dotnet/Orvi.cs usr/share/orvi/pascal/Orvi.pas \
         usr/share/doc/orvi/LICENSE; do
  grep -qx "$f" "$work/files" || fail "the package lacks /$f"
done
grep -qx 'usr/lib/libOrvi.so.1.[0-9]*.[0-9]*' "$work/files" || fail "no versioned library file"
[ "$(dpkg-deb -f "$deb" Package)" = orvi ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -e "$deb" "$work/control"
grep -q ldconfig "$work/control/postinst" || fail "postinst does not run ldconfig"

# The unpacked tree serves pkg-config from where it lies.
dpkg-deb -x "$deb" "$work/root"
# shellcheck disable=SC2046
set -- $(PKG_CONFIG_PATH=$work/root/usr/lib/pkgconfig pkg-config --cflags orvi)
[ $# -eq 1 ] && [ -f "${1#-I}/orvi/orvi.h" ] || fail "pkg-config --cflags gives '$*'"
echo "deb test: $(basename "$deb") ok ($(wc -l <"$work/files") entries)"
