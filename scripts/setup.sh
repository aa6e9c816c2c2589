#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (as root, or through sudo).
#   scripts/setup.sh demo   the library, the command-line host and the demo
#   scripts/setup.sh test   also the test, sanitizer, fuzzing and Windows tools
set -euo pipefail
profile=${1:-test}

need=(cmake ninja-build g++ python3 pkg-config xfonts-intl-chinese pcf2bdf)
if [ "$profile" = test ]; then
  need+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev googletest
         g++-mingw-w64-i686 g++-mingw-w64-x86-64)
fi

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
wine_missing=0
if [ "$profile" = test ]; then
  for p in wine32:i386 wine64; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || wine_missing=1
  done
fi

if [ ${#missing[@]} -gt 0 ] || [ $wine_missing -eq 1 ]; then
  if [ $wine_missing -eq 1 ]; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  if [ $wine_missing -eq 1 ]; then
    # wine32 runs the 32-bit DLL; wine64 runs the 64-bit build of the same
    # sources where the kernel cannot execute 32-bit programs.
    echo "installing: wine wine32:i386 wine64"
    $SUDO apt-get install -y -qq --no-install-recommends wine wine32:i386 wine64 >/dev/null
  fi
fi
