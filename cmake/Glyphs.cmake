# Glyph tables: generated at build time from two public-domain X11 bitmap
# fonts (see fonts/README.md) and embedded in the library.
#
# Sets
#   ORVI_GLYPH_SOURCES  sources that embed the tables (Linux: glyph_tables.S)
#   ORVI_GLYPH_DEPENDS  target that builds the tables (orvi_glyph_tables)
#   ORVI_GLYPH_GB2312_BIN, ORVI_GLYPH_BIG5_BIN  the generated tables:
#     ${PROJECT_BINARY_DIR}/glyphs/gb2312.bin  (261696 bytes, resource 1001)
#     ${PROJECT_BINARY_DIR}/glyphs/big5.bin    (447136 bytes, resource 1002)
#   The Windows build embeds these two files as resources of type "HZLIB":
#     1001 HZLIB "<build>/glyphs/gb2312.bin"
#     1002 HZLIB "<build>/glyphs/big5.bin"
#   and must depend on ORVI_GLYPH_DEPENDS.
#
# -DORVI_GLYPHS=OFF builds the library without tables: every look-up then
# returns the filled glyph.
option(ORVI_GLYPHS "Embed the GB2312 and Big5 glyph tables (needs xfonts-intl-chinese and pcf2bdf)" ON)

set(ORVI_GLYPH_SOURCES "")
set(ORVI_GLYPH_DEPENDS "")
set(ORVI_GLYPH_DIR ${PROJECT_BINARY_DIR}/glyphs)
set(ORVI_GLYPH_GB2312_BIN ${ORVI_GLYPH_DIR}/gb2312.bin)
set(ORVI_GLYPH_BIG5_BIN ${ORVI_GLYPH_DIR}/big5.bin)

if(NOT ORVI_GLYPHS)
  message(STATUS "Glyph tables: off (look-ups return the filled glyph)")
  return()
endif()

# The X11 misc font folder of the build machine (Debian installs it under
# /usr/share/fonts); never re-rooted into a cross toolchain's sysroot.
set(_orvi_font_dirs
  /usr/share/fonts/X11/misc
  /usr/share/X11/fonts/misc
  /usr/lib/X11/fonts/misc
  /usr/X11R6/lib/X11/fonts/misc)
find_file(ORVI_FONT_GB2312 NAMES guob16.pcf.gz guob16.pcf PATHS ${_orvi_font_dirs}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(ORVI_FONT_BIG5 NAMES taipei16.pcf.gz taipei16.pcf PATHS ${_orvi_font_dirs}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(ORVI_PCF2BDF pcf2bdf NO_CMAKE_FIND_ROOT_PATH)
find_package(Python3 COMPONENTS Interpreter)

set(_orvi_missing "")
if(NOT ORVI_FONT_GB2312)
  list(APPEND _orvi_missing "guob16.pcf.gz")
endif()
if(NOT ORVI_FONT_BIG5)
  list(APPEND _orvi_missing "taipei16.pcf.gz")
endif()
if(NOT ORVI_PCF2BDF)
  list(APPEND _orvi_missing "pcf2bdf")
endif()
if(NOT Python3_Interpreter_FOUND)
  list(APPEND _orvi_missing "python3")
endif()
if(_orvi_missing)
  list(JOIN _orvi_missing ", " _orvi_missing_text)
  message(FATAL_ERROR
    "Glyph tables: not found: ${_orvi_missing_text}.\n"
    "The GB2312 and Big5 glyph tables are built from the fonts guob16 and taipei16 "
    "(searched in ${_orvi_font_dirs}) converted by pcf2bdf.\n"
    "Install the Debian packages:  apt-get install xfonts-intl-chinese pcf2bdf\n"
    "or configure with -DORVI_GLYPHS=OFF to build the library without glyph tables.")
endif()
message(STATUS "Glyph tables: ${ORVI_FONT_GB2312}, ${ORVI_FONT_BIG5}")

set(_orvi_glyphgen ${CMAKE_CURRENT_SOURCE_DIR}/tools/glyphgen/glyphgen.py)
file(MAKE_DIRECTORY ${ORVI_GLYPH_DIR})

# font -> BDF text -> table
function(_orvi_glyph_table charset font bdf bin)
  add_custom_command(
    OUTPUT ${bdf}
    COMMAND ${ORVI_PCF2BDF} -o ${bdf} ${font}
    DEPENDS ${font}
    COMMENT "pcf2bdf ${font}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${Python3_EXECUTABLE} ${_orvi_glyphgen} ${charset} ${bdf} ${bin}
    DEPENDS ${bdf} ${_orvi_glyphgen}
    COMMENT "Building the ${charset} glyph table"
    VERBATIM)
endfunction()
_orvi_glyph_table(gb2312 ${ORVI_FONT_GB2312} ${ORVI_GLYPH_DIR}/guob16.bdf ${ORVI_GLYPH_GB2312_BIN})
_orvi_glyph_table(big5 ${ORVI_FONT_BIG5} ${ORVI_GLYPH_DIR}/taipei16.bdf ${ORVI_GLYPH_BIG5_BIN})

if(ORVI_TESTS AND NOT WIN32)
  enable_testing()
  add_test(NAME glyphgen
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/tools/glyphgen/test_glyphgen.py)
endif()

add_custom_target(orvi_glyph_tables DEPENDS ${ORVI_GLYPH_GB2312_BIN} ${ORVI_GLYPH_BIG5_BIN})
set(ORVI_GLYPH_DEPENDS orvi_glyph_tables)

if(NOT WIN32)
  # Linux: the tables go into .rodata through .incbin; posix_resources.cpp
  # hands them out by resource id.
  enable_language(ASM)
  set(_orvi_glyph_asm ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/posix/glyph_tables.S)
  set_source_files_properties(${_orvi_glyph_asm} PROPERTIES
    COMPILE_DEFINITIONS "ORVI_GB2312_BIN=\"${ORVI_GLYPH_GB2312_BIN}\";ORVI_BIG5_BIN=\"${ORVI_GLYPH_BIG5_BIN}\""
    OBJECT_DEPENDS "${ORVI_GLYPH_GB2312_BIN};${ORVI_GLYPH_BIG5_BIN}")
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/posix/posix_resources.cpp
    APPEND PROPERTY COMPILE_DEFINITIONS ORVI_EMBEDDED_GLYPHS=1)
  set(ORVI_GLYPH_SOURCES ${_orvi_glyph_asm})
endif()
