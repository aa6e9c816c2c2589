#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (as root, or through sudo).
#   scripts/setup.sh demo   the library, the command-line host and the demo
#   scripts/setup.sh test   also the test, sanitizer, fuzzing and Windows tools
set -euo pipefail
profile=${1:-test}

need=(cmake ninja-build g++ python3 pkg-config xfonts-intl-chinese pcf2bdf)
if [ "$profile" = test ]; then
  need+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev g++-mingw-w64-i686 googletest)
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
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" || wine_missing=1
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
    echo "installing: wine wine32:i386"
    $SUDO apt-get install -y -qq --no-install-recommends wine wine32:i386 >/dev/null
  fi
fi
