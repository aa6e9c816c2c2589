# The status table (src/core/status.inc) read for CMake, and the status
# block of include/orvi/orvi.h written from it, so that a new status is one
# row of the table.
#   include(cmake/StatusTable.cmake)     the functions (HostFiles.cmake)
#   cmake -DROOT=<source> -P cmake/StatusTable.cmake             check the block
#   cmake -DROOT=<source> -DWRITE=ON -P cmake/StatusTable.cmake  rewrite it
# The configure step and ctest header_status run the check.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/GeneratedBlock.cmake)

set(ORVI_STATUS_BEGIN_MARKER "/* status codes: written from src/core/status.inc, do not edit */")
set(ORVI_STATUS_END_MARKER "/* end of status codes */")

# The rows of an X-macro table, one a line: the lines that start with X(,
# without the continuation backslash; ';' stands as <semicolon> inside them.
function(orvi_table_rows file out)
  file(READ ${file} content)
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REGEX REPLACE "\\\\[ \t]*\n" "\n" content "${content}")
  string(REGEX MATCHALL "\n[ \t]*X\\([^\n]*" rows "${content}")
  list(TRANSFORM rows STRIP)
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

# Reads status.inc into ORVI_STATUS_CODES (ascending) and, per code,
# ORVI_STATUS_MACRO_<code>, ORVI_STATUS_NAME_<code>, ORVI_STATUS_MEANING_<code>.
macro(orvi_read_status_table file)
  orvi_table_rows(${file} _orvi_status_lines)
  set(ORVI_STATUS_CODES "")
  set(_orvi_status_last -1)
  foreach(_orvi_line IN LISTS _orvi_status_lines)
    if(NOT _orvi_line MATCHES "^X\\(([0-9]+), (ORVI_[A-Z0-9_]+), k[A-Za-z0-9]+, \"([^\"\\\\]*)\", \"([^\"\\\\]*)\"\\)$")
      message(FATAL_ERROR "status.inc: cannot read row (one row a line, texts without quotes or backslashes): ${_orvi_line}")
    endif()
    set(_orvi_code ${CMAKE_MATCH_1})
    if(NOT _orvi_code GREATER _orvi_status_last)
      message(FATAL_ERROR "status.inc: ${CMAKE_MATCH_2} ${_orvi_code}: codes ascending, each once")
    endif()
    set(_orvi_status_last ${_orvi_code})
    list(APPEND ORVI_STATUS_CODES ${_orvi_code})
    set(ORVI_STATUS_MACRO_${_orvi_code} ${CMAKE_MATCH_2})
    string(REPLACE "<semicolon>" ";" ORVI_STATUS_NAME_${_orvi_code} "${CMAKE_MATCH_3}")
    string(REPLACE "<semicolon>" ";" ORVI_STATUS_MEANING_${_orvi_code} "${CMAKE_MATCH_4}")
  endforeach()
  list(LENGTH ORVI_STATUS_CODES _orvi_status_count)
  if(_orvi_status_count LESS 10)
    message(FATAL_ERROR "status.inc: only ${_orvi_status_count} rows read")
  endif()
endmacro()

# The header's block: one #define a row, its meaning as the comment.
function(orvi_status_block out)
  set(block "")
  foreach(code IN LISTS ORVI_STATUS_CODES)
    set(macro ${ORVI_STATUS_MACRO_${code}})
    set(meaning "${ORVI_STATUS_MEANING_${code}}")
    string(FIND "${meaning}" "*/" closes)
    if(NOT closes EQUAL -1)
      message(FATAL_ERROR "status.inc: the meaning of ${macro} holds */")
    endif()
    string(LENGTH ${macro} width)
    set(pad " ")
    while(width LESS 25)
      string(APPEND pad " ")
      math(EXPR width "${width} + 1")
    endwhile()
    string(APPEND block "#define ${macro}${pad}${code} /* ${meaning} */\n")
  endforeach()
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

# Compares the block of <header> with the table; with write set, rewrites
# it. <failure> is empty when the header agrees (or was rewritten).
function(orvi_check_status_header header write failure)
  orvi_status_block(block)
  orvi_generated_block(${header} "${ORVI_STATUS_BEGIN_MARKER}" "${ORVI_STATUS_END_MARKER}" "${block}" "${write}"
    "the status block (written from src/core/status.inc by `cmake -DROOT=<source> -DWRITE=ON -P cmake/StatusTable.cmake`)"
    result)
  set(${failure} "${result}" PARENT_SCOPE)
endfunction()

# Script mode: check or rewrite the header of the tree at ROOT.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT ROOT)
    message(FATAL_ERROR "StatusTable.cmake: pass -DROOT=<source tree>")
  endif()
  orvi_read_status_table(${ROOT}/src/core/status.inc)
  orvi_check_status_header(${ROOT}/include/orvi/orvi.h "${WRITE}" failure)
  if(failure)
    message(FATAL_ERROR "${failure}")
  endif()
endif()
