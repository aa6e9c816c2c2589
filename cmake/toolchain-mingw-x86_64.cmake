# 64-bit Windows build of the same sources (Debian g++-mingw-w64-x86-64).
# The product is the 32-bit Orvi.dll; this build lets the Wine tests run on
# machines whose kernel does not execute 32-bit programs (wine32 needs that).
set(ORVI_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)
