# The layers of the library, each an object library that sees only its own
# folder and the layers below it. Every layer compiles against an include
# tree of its own (build/layers/<layer>/) that holds links to exactly those
# folders, so an include of a higher layer does not compile.
#
#   core        request buffer, status codes, export catalogue, device types
#   platform    the small layer standing in for the OS
#   transport   serial ports, the TCP link, the call's link, record files
#   glyph       glyph tables and bitmap transforms
#   kit         what a line is written with: the driver base, the start, frames, reads,
#               fields, codecs, checks, record lines
#   drivers     one folder per device line
#   api         exports, dispatch, start-up, the collection worker
#
# Above the library: sim (device models; sees core and platform only, never
# the library's protocol code: a simulator keeps its own copy of every
# constant and check, so that it catches the library's mistakes), testkit
# (the fake platform; sees everything).

set(ORVI_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)

# orvi_layer_tree(<name> <folder>...): the include tree of a layer, with a
# link per visible folder (a name under src/, or sim, testkit).
function(orvi_layer_tree name)
  set(dir ${ORVI_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder IN LISTS ARGN)
    if(folder STREQUAL "sim" OR folder STREQUAL "testkit")
      set(src ${PROJECT_SOURCE_DIR}/${folder})
    else()
      set(src ${PROJECT_SOURCE_DIR}/src/${folder})
    endif()
    file(CREATE_LINK ${src} ${dir}/${folder} SYMBOLIC)
  endforeach()
endfunction()

set(ORVI_SEES_core core)
set(ORVI_SEES_platform platform)
set(ORVI_SEES_transport transport core platform)
set(ORVI_SEES_glyph glyph platform)
set(ORVI_SEES_kit kit transport core platform)
set(ORVI_SEES_drivers drivers kit transport glyph core platform)
set(ORVI_SEES_api api drivers kit transport glyph core platform)
set(ORVI_SEES_sim sim core platform)
set(ORVI_SEES_testkit testkit sim api drivers kit transport glyph core platform)
foreach(layer core platform transport glyph kit drivers api sim testkit)
  orvi_layer_tree(${layer} ${ORVI_SEES_${layer}})
endforeach()

# orvi_layer_includes(<target> <layer>): compiles target in the layer's tree.
function(orvi_layer_includes target layer)
  target_include_directories(${target} PRIVATE ${ORVI_LAYER_ROOT}/${layer} ${PROJECT_SOURCE_DIR}/include)
endfunction()

# A relative include ("../x.h") would step around the trees: refused.
file(GLOB_RECURSE _orvi_layered_sources ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
     ${PROJECT_SOURCE_DIR}/sim/*.h ${PROJECT_SOURCE_DIR}/sim/*.cpp)
foreach(f IN LISTS _orvi_layered_sources)
  file(STRINGS ${f} _orvi_up REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(_orvi_up)
    message(FATAL_ERROR "${f}: includes through '..'; include by the layer's path instead")
  endif()
endforeach()
