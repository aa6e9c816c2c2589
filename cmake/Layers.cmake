# The layers of the library, each an object library that sees only its own
# folder and the layers below it. Every layer compiles against an include
# tree of its own (build/layers/<layer>/) that holds links to exactly those
# folders, so an include of a higher layer does not compile.
#
# This file is the one statement of the layers: the layer table of the
# README and of docs/adding-a-line.md is generated from the data below
# (ctest layers_docs; `cmake -DWRITE=ON -DROOT=. -P tests/layers/check_docs.cmake`
# rewrites it).

# Bottom up; sim and testkit are above the library, beside it.
set(ORVI_LAYER_ORDER core platform transport glyph kit drivers api sim testkit)

set(ORVI_LAYER_ABOUT_core "vocabulary: request buffer, status codes (status.inc), export catalogue (catalogue.inc), device-type table (device_types.inc)")
set(ORVI_LAYER_ABOUT_platform "the OS seam (posix/, win32/): clock, serial ports, sockets, threads")
set(ORVI_LAYER_ABOUT_transport "serial ports (a lock per port), TCP link, the call's link (route, bytes, parity, address byte, converter mode packet), record files, wire trace")
set(ORVI_LAYER_ABOUT_glyph "glyph tables and bitmap transforms")
set(ORVI_LAYER_ABOUT_kit "what a line is written with: DeviceDriver base, the start of an operation, the frame builder, reads, text fields, codecs, checks, record lines")
set(ORVI_LAYER_ABOUT_drivers "one folder per device line (`<line>/`), operations as rows of data")
set(ORVI_LAYER_ABOUT_api "exports, dispatch, start-up, the collection worker")
set(ORVI_LAYER_ABOUT_sim "device simulators, converter and pty servers, the shared switches and fault sink; their own copy of every protocol constant, never the library's")
set(ORVI_LAYER_ABOUT_testkit "the fake platform (virtual clock, scripted peers) for tests")

# What each layer sees: its own folder first, then the folders below it.
set(ORVI_SEES_core core)
set(ORVI_SEES_platform platform)
set(ORVI_SEES_transport transport core platform)
set(ORVI_SEES_glyph glyph platform)
set(ORVI_SEES_kit kit transport core platform)
set(ORVI_SEES_drivers drivers kit transport glyph core platform)
set(ORVI_SEES_api api drivers kit transport glyph core platform)
set(ORVI_SEES_sim sim core platform)
set(ORVI_SEES_testkit testkit sim transport core platform)

# The source folder of a layer.
function(orvi_layer_folder layer out)
  if(layer STREQUAL "sim" OR layer STREQUAL "testkit")
    set(${out} ${layer} PARENT_SCOPE)
  else()
    set(${out} src/${layer} PARENT_SCOPE)
  endif()
endfunction()

if(ORVI_LAYERS_DATA_ONLY)
  return()
endif()

set(ORVI_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)

# orvi_layer_tree(<name> <folder>...): the include tree of a layer, with a
# link per visible folder.
function(orvi_layer_tree name)
  set(dir ${ORVI_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder IN LISTS ARGN)
    orvi_layer_folder(${folder} src)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${src} ${dir}/${folder} SYMBOLIC)
  endforeach()
endfunction()

foreach(layer IN LISTS ORVI_LAYER_ORDER)
  orvi_layer_tree(${layer} ${ORVI_SEES_${layer}})
endforeach()

# Headers written by the configure step for one layer only, under
# build/layers-generated/<layer>/<layer>/ (included as "<layer>/name.h").
set(ORVI_LAYER_GENERATED_ROOT ${PROJECT_BINARY_DIR}/layers-generated)

# orvi_layer_includes(<target> <layer>): compiles target in the layer's tree.
function(orvi_layer_includes target layer)
  target_include_directories(${target} PRIVATE ${ORVI_LAYER_ROOT}/${layer} ${ORVI_LAYER_GENERATED_ROOT}/${layer}
                             ${PROJECT_SOURCE_DIR}/include)
endfunction()

# api/driver_headers.h: the header of every line the device-type table names
# (src/drivers/<line>/<line>.h), so a new line is included by its rows alone.
file(READ ${PROJECT_SOURCE_DIR}/src/core/device_types.inc _orvi_types)
string(REGEX REPLACE "\\\\[ \t]*\n" "\n" _orvi_types "${_orvi_types}")
string(REGEX MATCHALL "\n[ \t]*X\\([^\n]*" _orvi_type_rows "${_orvi_types}")
set(_orvi_lines "")
foreach(row IN LISTS _orvi_type_rows)
  if(NOT row MATCHES "^\n[ \t]*X\\([^,]*,[^,]*,[^,]*,[ \t]*([A-Za-z0-9_]+)[ \t]*,")
    message(FATAL_ERROR "device_types.inc: cannot read the line folder of: ${row}")
  endif()
  if(NOT CMAKE_MATCH_1 IN_LIST _orvi_lines)
    list(APPEND _orvi_lines ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT _orvi_lines)
  message(FATAL_ERROR "device_types.inc: no rows read")
endif()
set(_orvi_driver_includes "")
foreach(line IN LISTS _orvi_lines)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/drivers/${line}/${line}.h)
    message(FATAL_ERROR "device_types.inc names line ${line}: src/drivers/${line}/${line}.h is missing")
  endif()
  string(APPEND _orvi_driver_includes "#include \"drivers/${line}/${line}.h\"\n")
endforeach()
file(CONFIGURE OUTPUT ${ORVI_LAYER_GENERATED_ROOT}/api/api/driver_headers.h
     CONTENT "// Generated from src/core/device_types.inc by cmake/Layers.cmake.\n#pragma once\n\n${_orvi_driver_includes}"
     @ONLY NEWLINE_STYLE UNIX)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/core/device_types.inc)

# A relative include ("../x.h") would step around the trees: refused.
file(GLOB_RECURSE _orvi_layered_sources ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
     ${PROJECT_SOURCE_DIR}/sim/*.h ${PROJECT_SOURCE_DIR}/sim/*.cpp)
foreach(f IN LISTS _orvi_layered_sources)
  file(STRINGS ${f} _orvi_up REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(_orvi_up)
    message(FATAL_ERROR "${f}: includes through '..'; include by the layer's path instead")
  endif()
endforeach()
