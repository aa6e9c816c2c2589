# Orvi.dll: export table, resources, static runtime, import libraries.
#
# The export table is written from src/core/catalogue.inc at configure time
# (a change of the catalogue re-runs the configure step):
#   Orvi.def       the linker's definition file:  Name = Name@8 @ordinal
#                  (InitSocket@4; Beep forwarded to KERNEL32.Beep)
#   Orvi-implib.def  the same with the decorated names, for dlltool -k, so
#                  that hosts linking libOrvi.dll.a call Name@8 by the name
#                  Name.
# No function carries __declspec(dllexport): the .def alone names the
# exports, undecorated and at their ordinals, with 33 left empty.

set(ORVI_CATALOGUE_INC ${PROJECT_SOURCE_DIR}/src/core/catalogue.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVI_CATALOGUE_INC})

# decorate: 32-bit (stdcall names carry @bytes); the 64-bit build of the
# Wine tests has one calling convention and no decoration.
function(orvi_write_def inc def implib_def decorate)
  file(READ ${inc} content)
  # Only the head of every row (its lines end with a backslash).
  string(REGEX MATCHALL "X\\([ \t]*[0-9]+,[ \t]*[A-Za-z0-9_]+,[ \t]*[A-Z]+," rows "${content}")
  set(lines "")
  set(implib_lines "")
  set(ordinals "")
  set(names "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^X\\([ \t]*([0-9]+),[ \t]*([A-Za-z0-9_]+),[ \t]*([A-Z]+),")
      message(FATAL_ERROR "catalogue.inc: cannot read row: ${row}")
    endif()
    set(ordinal ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(kind ${CMAKE_MATCH_3})
    if(kind STREQUAL "BEEP")
      # The system tone function itself, exported under its own name.
      string(APPEND lines "    ${name} = KERNEL32.Beep @${ordinal}\n")
      if(decorate)
        string(APPEND implib_lines "    ${name}@8 @${ordinal}\n")
      else()
        string(APPEND implib_lines "    ${name} @${ordinal}\n")
      endif()
    else()
      if(NOT decorate)
        string(APPEND lines "    ${name} @${ordinal}\n")
        string(APPEND implib_lines "    ${name} @${ordinal}\n")
      else()
        if(kind STREQUAL "SOCKET")
          # One argument: the device type.
          set(bytes 4)
        else()
          set(bytes 8)
        endif()
        string(APPEND lines "    ${name} = ${name}@${bytes} @${ordinal}\n")
        string(APPEND implib_lines "    ${name}@${bytes} @${ordinal}\n")
      endif()
    endif()
    list(APPEND ordinals ${ordinal})
    list(APPEND names ${name})
  endforeach()

  # The table: 127 ordinals, 126 names, 33 empty, no duplicates.
  list(LENGTH names count)
  set(unique_names ${names})
  list(REMOVE_DUPLICATES unique_names)
  list(LENGTH unique_names unique_count)
  set(unique_ordinals ${ordinals})
  list(REMOVE_DUPLICATES unique_ordinals)
  list(LENGTH unique_ordinals ordinal_count)
  list(FIND ordinals 33 at33)
  set(max 0)
  foreach(o IN LISTS ordinals)
    if(o GREATER max)
      set(max ${o})
    endif()
  endforeach()
  if(NOT count EQUAL 126 OR NOT unique_count EQUAL 126 OR NOT ordinal_count EQUAL 126
     OR NOT at33 EQUAL -1 OR NOT max EQUAL 127)
    message(FATAL_ERROR "catalogue.inc: expected 126 names at ordinals 1..127 without 33 "
                        "(names ${count}, unique ${unique_count}, ordinals ${ordinal_count}, highest ${max})")
  endif()

  set(head "; Orvi.dll export table, generated from src/core/catalogue.inc.\n; __stdcall; ordinal 33 is empty.\nLIBRARY Orvi.dll\nEXPORTS\n")
  file(CONFIGURE OUTPUT ${def} CONTENT "${head}${lines}" @ONLY)
  file(CONFIGURE OUTPUT ${implib_def} CONTENT "${head}${implib_lines}" @ONLY)
endfunction()

set(ORVI_DEF ${PROJECT_BINARY_DIR}/Orvi.def)
set(ORVI_IMPLIB_DEF ${PROJECT_BINARY_DIR}/Orvi-implib.def)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ORVI_DEF_DECORATE ON)
else()
  set(ORVI_DEF_DECORATE OFF)
endif()
orvi_write_def(${ORVI_CATALOGUE_INC} ${ORVI_DEF} ${ORVI_IMPLIB_DEF} ${ORVI_DEF_DECORATE})

# ---- resources -----------------------------------------------------------
enable_language(RC)
set(ORVI_RC ${PROJECT_SOURCE_DIR}/win/orvi.rc)
if(ORVI_GLYPH_DEPENDS AND DEFINED ORVI_GLYPH_GB2312_BIN AND DEFINED ORVI_GLYPH_BIG5_BIN)
  get_filename_component(_orvi_glyph_dir ${ORVI_GLYPH_GB2312_BIN} DIRECTORY)
  set_property(SOURCE ${ORVI_RC} APPEND PROPERTY COMPILE_DEFINITIONS ORVI_GLYPHS)
  set_property(SOURCE ${ORVI_RC} APPEND PROPERTY INCLUDE_DIRECTORIES ${_orvi_glyph_dir})
  set_property(SOURCE ${ORVI_RC} APPEND PROPERTY OBJECT_DEPENDS ${ORVI_GLYPH_GB2312_BIN} ${ORVI_GLYPH_BIG5_BIN})
  add_dependencies(Orvi ${ORVI_GLYPH_DEPENDS})
  message(STATUS "Orvi.dll: glyph tables embedded as HZLIB 1001, 1002")
else()
  message(STATUS "Orvi.dll: no glyph tables to embed")
endif()

# ---- the DLL -------------------------------------------------------------
target_sources(Orvi PRIVATE ${ORVI_DEF} ${ORVI_RC})
set_source_files_properties(${ORVI_DEF} PROPERTIES GENERATED TRUE)
set_target_properties(Orvi PROPERTIES
  PREFIX ""
  OUTPUT_NAME Orvi
  # The linker's own import library names the stdcall functions without
  # their decoration; hosts get the dlltool one below.
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/CMakeFiles/ld-implib
  LINK_DEPENDS "${ORVI_DEF}")
# Self-contained: the C++ runtime and the thread library are linked in, so
# only system DLLs are imported.
target_link_options(Orvi PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(Orvi PRIVATE ws2_32 user32)

# Import library for hosts built with mingw (stdcall names mapped to the
# undecorated exports).
set(ORVI_IMPLIB ${PROJECT_BINARY_DIR}/libOrvi.dll.a)
set(_orvi_kill_at "")
if(ORVI_DEF_DECORATE)
  set(_orvi_kill_at -k)
endif()
add_custom_command(TARGET Orvi POST_BUILD
  COMMAND ${ORVI_DLLTOOL} ${_orvi_kill_at} -d ${ORVI_IMPLIB_DEF} -D Orvi.dll -l ${ORVI_IMPLIB}
  BYPRODUCTS ${ORVI_IMPLIB}
  COMMENT "Import library libOrvi.dll.a"
  VERBATIM)

# Import library for hosts built with MSVC (Orvi.lib, the short import
# format of lib.exe): the stdcall names a host's calls refer to (_Name@8)
# bound to the undecorated exports, as with the mingw one.
find_program(ORVI_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
set(ORVI_MSVC_IMPLIB "")
if(ORVI_LLVM_DLLTOOL)
  set(ORVI_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/Orvi.lib)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_orvi_machine i386)
  else()
    set(_orvi_machine i386:x86-64)
  endif()
  add_custom_command(TARGET Orvi POST_BUILD
    COMMAND ${ORVI_LLVM_DLLTOOL} -m ${_orvi_machine} ${_orvi_kill_at} -d ${ORVI_IMPLIB_DEF} -D Orvi.dll
            -l ${ORVI_MSVC_IMPLIB}
    BYPRODUCTS ${ORVI_MSVC_IMPLIB}
    COMMENT "Import library Orvi.lib (MSVC)"
    VERBATIM)
  message(STATUS "Orvi.lib (MSVC import library): ${ORVI_LLVM_DLLTOOL}")
else()
  message(STATUS "Orvi.lib (MSVC import library): off, llvm-dlltool not found (Debian package llvm)")
endif()

# The static library of the same objects (Windows unit tests, test hosts)
# and the tests are set up once the root file has defined every target.
if(ORVI_TESTS)
  cmake_language(DEFER CALL include ${PROJECT_SOURCE_DIR}/tests/wine/WineTests.cmake)
else()
  cmake_language(DEFER CALL target_link_libraries orvi_static PUBLIC ws2_32 user32)
endif()
