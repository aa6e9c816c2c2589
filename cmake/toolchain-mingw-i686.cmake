# Cross build of the 32-bit Windows library with Debian's mingw-w64
# (package g++-mingw-w64-i686). The posix-thread compilers are used and
# everything is linked statically, so Orvi.dll imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
# toolchain-mingw-x86_64.cmake reuses this file for the 64-bit build that
# the Wine tests run where 32-bit programs cannot run.
if(NOT ORVI_MINGW_PREFIX)
  set(ORVI_MINGW_PREFIX i686-w64-mingw32)
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${ORVI_MINGW_PREFIX})

set(CMAKE_C_COMPILER ${ORVI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVI_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ORVI_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVI_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
find_program(ORVI_DLLTOOL ${ORVI_MINGW_PREFIX}-dlltool)
find_program(ORVI_OBJDUMP ${ORVI_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows XP and later API level; GetTickCount64 and friends need Vista.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)
