#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (as root, or through sudo).
#   scripts/setup.sh demo   the library, the command-line host and the demo
#   scripts/setup.sh test   also what the steps of scripts/run-tests.sh use
set -euo pipefail
profile=${1:-test}

# The build: compiler, CMake, Ninja; python3 and the fonts for the glyph tables;
# the HTTP server and JSON libraries of `orvi console` (found through pkg-config).
need=(cmake ninja-build g++ python3 xfonts-intl-chinese pcf2bdf
      libcpp-httplib-dev nlohmann-json3-dev pkg-config)
if [ "$profile" = test ]; then
  # regular:   GoogleTest; pkg-config for the install test; Mono's C#
  #            compiler and runtime for the .NET declarations; Free Pascal
  #            for the Pascal unit; headless Chromium, its driver and
  #            Debian's selenium for the console's browser test
  # fuzz:      clang with its libFuzzer runtime
  # wine:      mingw-w64 (32-bit DLL, 64-bit build for kernels without
  #            32-bit support), the GoogleTest sources for the Windows unit
  #            tests, llvm-dlltool (llvm) for the MSVC import library and
  #            lld-link (lld) to link a host against it; Wine below
  need+=(libgtest-dev pkg-config mono-mcs fp-compiler chromium chromium-driver python3-selenium
         clang libclang-rt-14-dev
         g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest llvm lld)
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
