# Windows side of the tests, built in the cross build and run under Wine by
# scripts/wine-tests.sh:
#   orvi_dll_host.exe        loads Orvi.dll and drives it (tests/wine/dll_host.cpp)
#   orvi_win_unit_tests.exe  the unit tests that need no POSIX piece, on the
#                            fake platform, with GoogleTest built from source
#   orvi_win_platform_tests.exe  the Win32 platform layer against a COM port
#                            and loopback TCP (tests/wine/platform_test.cpp)
#   orvi_example_host.exe    the C example of docs/windows.md, linked with
#                            the import library and the header
#   orvi_msvc_host.exe       an MSVC-ABI host linked with Orvi.lib (clang,
#                            lld-link), when llvm-dlltool made Orvi.lib
# Included from cmake/Win32Dll.cmake once the root file has defined every target.

target_link_libraries(orvi_static PUBLIC ws2_32 user32)

set(_orvi_static_link -static -static-libgcc -static-libstdc++)

add_executable(orvi_dll_host ${PROJECT_SOURCE_DIR}/tests/wine/dll_host.cpp)
target_include_directories(orvi_dll_host PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_options(orvi_dll_host PRIVATE ${_orvi_static_link})
add_dependencies(orvi_dll_host Orvi)

# The host example of the documentation: C, the public header, the import
# library made by dlltool.
add_executable(orvi_example_host ${PROJECT_SOURCE_DIR}/tests/wine/example_host.c)
target_include_directories(orvi_example_host PRIVATE ${PROJECT_SOURCE_DIR}/include ${ORVI_GENERATED_INCLUDE_DIR})
target_link_libraries(orvi_example_host PRIVATE ${ORVI_IMPLIB})
target_link_options(orvi_example_host PRIVATE -static-libgcc)
add_dependencies(orvi_example_host Orvi)

# A host built the way MSVC builds one, linked with lld-link against the
# MSVC import library Orvi.lib alone (tests/wine/msvc_host.c).
find_program(ORVI_CLANG NAMES clang clang-16 clang-15 clang-14)
find_program(ORVI_LLD_LINK NAMES lld-link lld-link-16 lld-link-15 lld-link-14)
if(ORVI_MSVC_IMPLIB AND ORVI_CLANG AND ORVI_LLD_LINK)
  set(_orvi_msvc_src ${PROJECT_SOURCE_DIR}/tests/wine/msvc_host.c)
  set(_orvi_msvc_obj ${PROJECT_BINARY_DIR}/CMakeFiles/orvi_msvc_host.obj)
  set(_orvi_msvc_exe ${PROJECT_BINARY_DIR}/orvi_msvc_host.exe)
  add_custom_command(OUTPUT ${_orvi_msvc_exe}
    COMMAND ${ORVI_CLANG} --target=${CMAKE_SYSTEM_PROCESSOR}-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror
            -I${PROJECT_SOURCE_DIR}/include -c ${_orvi_msvc_src} -o ${_orvi_msvc_obj}
    COMMAND ${ORVI_LLD_LINK} /nologo /entry:entry /subsystem:console /nodefaultlib /out:${_orvi_msvc_exe}
            ${_orvi_msvc_obj} ${ORVI_MSVC_IMPLIB}
    DEPENDS ${_orvi_msvc_src} ${PROJECT_SOURCE_DIR}/include/orvi/orvi.h Orvi
    COMMENT "MSVC-ABI host linked with Orvi.lib"
    VERBATIM)
  add_custom_target(orvi_msvc_host ALL DEPENDS ${_orvi_msvc_exe})
else()
  message(STATUS "MSVC host: off (needs llvm-dlltool, clang and lld-link: Debian packages llvm, clang, lld)")
endif()

option(ORVI_WINE_UNIT_TESTS "Build the unit tests for Windows (needs the googletest sources)" ON)
set(ORVI_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(ORVI_WINE_UNIT_TESTS AND EXISTS ${ORVI_GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
  add_library(orvi_win_gtest STATIC ${ORVI_GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
  target_include_directories(orvi_win_gtest SYSTEM PUBLIC ${ORVI_GTEST_SOURCE_DIR}/googletest/include
                             PRIVATE ${ORVI_GTEST_SOURCE_DIR}/googletest)
  target_compile_options(orvi_win_gtest PRIVATE -w)

  # Sources that use POSIX interfaces (the pty and socket servers of the
  # simulators, tests of the POSIX platform) stay Linux-only.
  set(_orvi_posix_only "#include *[<\"](unistd|termios|pty|poll|fcntl|dlfcn|pthread|signal|sys/[a-z]+|arpa/[a-z]+|netinet/[a-z]+)\\.h[>\"]|#include *\"sim/serve\\.h\"")
  # A source is portable when neither it nor the project headers it
  # includes (followed a few levels) match the pattern.
  function(_orvi_portable out)
    set(kept "")
    foreach(f IN LISTS ARGN)
      set(todo ${f})
      set(seen "")
      set(posix OFF)
      foreach(depth RANGE 3)
        set(next "")
        foreach(g IN LISTS todo)
          if(g IN_LIST seen)
            continue()
          endif()
          list(APPEND seen ${g})
          file(READ ${g} content)
          if(content MATCHES "${_orvi_posix_only}")
            set(posix ON)
          endif()
          get_filename_component(dir ${g} DIRECTORY)
          string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${content}")
          foreach(inc IN LISTS includes)
            string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" inc "${inc}")
            foreach(base ${dir} ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
              if(EXISTS ${base}/${inc})
                list(APPEND next ${base}/${inc})
                break()
              endif()
            endforeach()
          endforeach()
        endforeach()
        set(todo ${next})
      endforeach()
      if(NOT posix)
        list(APPEND kept ${f})
      endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
  endfunction()

  file(GLOB _orvi_fake CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testkit/*.cpp)
  file(GLOB_RECURSE _orvi_sim CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/*.cpp)
  file(GLOB _orvi_units CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*.cpp)
  _orvi_portable(_orvi_sim ${_orvi_sim})
  _orvi_portable(_orvi_units ${_orvi_units})

  # With the library's resources, so the glyph tests see the tables.
  add_executable(orvi_win_unit_tests ${PROJECT_SOURCE_DIR}/tests/wine/unit_main.cpp ${_orvi_fake} ${_orvi_sim}
                 ${_orvi_units} ${ORVI_RC})
  target_include_directories(orvi_win_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(orvi_win_unit_tests PRIVATE orvi_static orvi_win_gtest)
  target_link_options(orvi_win_unit_tests PRIVATE ${_orvi_static_link})
  # GCC 12 flags the inlined copy of std::vector::insert in the simulators
  # as out of bounds at -O3, a false report; it is not raised on Linux.
  set_source_files_properties(${_orvi_sim} PROPERTIES COMPILE_OPTIONS "-Wno-array-bounds;-Wno-stringop-overread")

  # The Win32 platform layer against a mapped COM port and loopback TCP.
  add_executable(orvi_win_platform_tests ${PROJECT_SOURCE_DIR}/tests/wine/unit_main.cpp
                 ${PROJECT_SOURCE_DIR}/tests/wine/platform_test.cpp ${ORVI_RC})
  target_include_directories(orvi_win_platform_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvi_win_platform_tests PRIVATE orvi_static orvi_win_gtest)
  target_link_options(orvi_win_platform_tests PRIVATE ${_orvi_static_link})
  if(ORVI_GLYPH_DEPENDS)
    add_dependencies(orvi_win_unit_tests ${ORVI_GLYPH_DEPENDS})
    add_dependencies(orvi_win_platform_tests ${ORVI_GLYPH_DEPENDS})
  endif()
else()
  message(STATUS "Windows unit tests: off (no GoogleTest sources at ${ORVI_GTEST_SOURCE_DIR})")
endif()
