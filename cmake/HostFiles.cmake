# Files for hosts, written at configure time from the library's own tables
# (a change of a table re-runs the configure step):
#   include/orvi/orvi_status.h  status names and meanings for C and C++ hosts
#   python/orvi.py              the ctypes module
#   dotnet/Orvi.cs              P/Invoke declarations and helpers for .NET hosts
#   pascal/Orvi.pas             the unit for Delphi and Free Pascal hosts
# all under ${PROJECT_BINARY_DIR}, from the templates in bindings/ and
#   include/orvi/orvi.h         buffer layout
#   src/core/status.inc         named status codes (StatusTable.cmake)
#   src/core/catalogue.inc      exports: ordinal, name, kind
#   src/core/device_types.inc   device-type codes
#
# Sets ORVI_STATUS_HEADER, ORVI_PYTHON_MODULE, ORVI_DOTNET_SOURCE,
# ORVI_PASCAL_UNIT and
# ORVI_GENERATED_INCLUDE_DIR (the folder to add to include paths).

include(${CMAKE_CURRENT_LIST_DIR}/StatusTable.cmake)

set(_orvi_header ${PROJECT_SOURCE_DIR}/include/orvi/orvi.h)
set(_orvi_status_inc ${PROJECT_SOURCE_DIR}/src/core/status.inc)
set(_orvi_catalogue_inc ${PROJECT_SOURCE_DIR}/src/core/catalogue.inc)
set(_orvi_types_inc ${PROJECT_SOURCE_DIR}/src/core/device_types.inc)
set(_orvi_bindings ${PROJECT_SOURCE_DIR}/bindings)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_orvi_header} ${_orvi_status_inc} ${_orvi_catalogue_inc} ${_orvi_types_inc})

# ---- read the tables ------------------------------------------------------
# Numeric constants of the public header: ORVI_<NAME> becomes the variable
# ORVI_<NAME> (buffer layout, the base of 200 + n).
file(STRINGS ${_orvi_header} _orvi_defines REGEX "^#define ORVI_[A-Z0-9_]+ +[0-9]+")
foreach(line IN LISTS _orvi_defines)
  string(REGEX MATCH "^#define (ORVI_[A-Z0-9_]+) +([0-9]+)" _ "${line}")
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
foreach(required ORVI_BUFFER_SIZE ORVI_TEXT_OFFSET ORVI_IPADDRESS_SIZE ORVI_RECORDS_BASE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "orvi.h: no numeric #define ${required}")
  endif()
endforeach()

# The two names statusName() gives to codes the table does not hold, and
# what they mean.
set(_orvi_records_name "records collected")
set(_orvi_records_meaning "200 + n: n records, card numbers or card records delivered")
set(_orvi_other_name "device code")
set(_orvi_other_meaning "a code the table does not name, such as a device's own refusal byte passed through")
file(READ ${PROJECT_SOURCE_DIR}/src/core/status.cpp _orvi_status_cpp)
foreach(text IN ITEMS "${_orvi_records_name}" "${_orvi_other_name}")
  string(FIND "${_orvi_status_cpp}" "\"${text}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "HostFiles.cmake: status.cpp no longer names \"${text}\"; update the fallbacks here")
  endif()
endforeach()

# Status rows: code, macro, name, meaning; the header's status block must
# be the one written from them.
orvi_read_status_table(${_orvi_status_inc})
orvi_check_status_header(${_orvi_header} OFF _orvi_status_failure)
if(_orvi_status_failure)
  message(FATAL_ERROR "${_orvi_status_failure}")
endif()

# Exports: ordinal, name, kind.
file(READ ${_orvi_catalogue_inc} _orvi_catalogue)
string(REGEX MATCHALL "X\\([ \t]*[0-9]+,[ \t]*[A-Za-z0-9_]+,[ \t]*[A-Z]+," _orvi_rows "${_orvi_catalogue}")
set(ORVI_EXPORT_NAMES "")
foreach(row IN LISTS _orvi_rows)
  string(REGEX MATCH "^X\\([ \t]*([0-9]+),[ \t]*([A-Za-z0-9_]+),[ \t]*([A-Z]+)," _ "${row}")
  list(APPEND ORVI_EXPORT_NAMES ${CMAKE_MATCH_2})
  set(ORVI_EXPORT_ORDINAL_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  set(ORVI_EXPORT_KIND_${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
endforeach()
list(LENGTH ORVI_EXPORT_NAMES _orvi_export_count)
if(NOT _orvi_export_count EQUAL 126)
  message(FATAL_ERROR "catalogue.inc: ${_orvi_export_count} exports read, expected 126")
endif()

# Device types.
orvi_table_rows(${_orvi_types_inc} _orvi_type_lines)
set(ORVI_TYPE_CODES "")
foreach(line IN LISTS _orvi_type_lines)
  if(NOT line MATCHES "^X\\( *([0-9]+),")
    message(FATAL_ERROR "device_types.inc: cannot read row: ${line}")
  endif()
  list(APPEND ORVI_TYPE_CODES ${CMAKE_MATCH_1})
endforeach()
list(LENGTH ORVI_TYPE_CODES _orvi_type_count)
if(_orvi_type_count LESS 1)
  message(FATAL_ERROR "device_types.inc: no rows read")
endif()

# ---- C: orvi/orvi_status.h --------------------------------------------------
set(ORVI_C_STATUS_NAMES "")
set(ORVI_C_STATUS_MEANINGS "")
foreach(code IN LISTS ORVI_STATUS_CODES)
  string(APPEND ORVI_C_STATUS_NAMES
    "    case ${code}: return \"${ORVI_STATUS_NAME_${code}}\"; /* ${ORVI_STATUS_MACRO_${code}} */\n")
  string(APPEND ORVI_C_STATUS_MEANINGS
    "    case ${code}: return \"${ORVI_STATUS_MEANING_${code}}\";\n")
endforeach()

# ---- Python -----------------------------------------------------------------
set(ORVI_PY_STATUS "")
foreach(code IN LISTS ORVI_STATUS_CODES)
  string(APPEND ORVI_PY_STATUS
    "    ${code}: (\"${ORVI_STATUS_NAME_${code}}\",\n          \"${ORVI_STATUS_MEANING_${code}}\"),\n")
endforeach()
set(ORVI_PY_EXPORTS "")
foreach(name IN LISTS ORVI_EXPORT_NAMES)
  string(APPEND ORVI_PY_EXPORTS "    \"${name}\": (${ORVI_EXPORT_ORDINAL_${name}}, \"${ORVI_EXPORT_KIND_${name}}\"),\n")
endforeach()
list(JOIN ORVI_TYPE_CODES ", " ORVI_PY_TYPES)

# ---- C# -----------------------------------------------------------------------
set(ORVI_CS_EXPORTS "")
foreach(name IN LISTS ORVI_EXPORT_NAMES)
  set(kind ${ORVI_EXPORT_KIND_${name}})
  set(ordinal ${ORVI_EXPORT_ORDINAL_${name}})
  if(kind STREQUAL "BEEP")
    # KERNEL32's Beep, forwarded under its own name: BOOL Beep(DWORD, DWORD).
    string(APPEND ORVI_CS_EXPORTS
      "        /// <summary>Ordinal ${ordinal}: the system's Beep (KERNEL32), exported under its own name.</summary>\n"
      "        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]\n"
      "        public static extern int ${name}(uint frequency, uint duration);\n\n")
  elseif(kind STREQUAL "SOCKET")
    string(APPEND ORVI_CS_EXPORTS
      "        /// <summary>Ordinal ${ordinal}: takes the device type only.</summary>\n"
      "        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]\n"
      "        public static extern short ${name}(int type);\n\n")
  else()
    string(APPEND ORVI_CS_EXPORTS
      "        /// <summary>Ordinal ${ordinal}.</summary>\n"
      "        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]\n"
      "        public static extern short ${name}([In, Out] byte[] buffer, int type);\n\n")
  endif()
endforeach()
set(ORVI_CS_STATUS_NAMES "")
set(ORVI_CS_STATUS_MEANINGS "")
set(ORVI_CS_STATUS_CONSTANTS "")
foreach(code IN LISTS ORVI_STATUS_CODES)
  string(APPEND ORVI_CS_STATUS_NAMES "                case ${code}: return \"${ORVI_STATUS_NAME_${code}}\";\n")
  string(APPEND ORVI_CS_STATUS_MEANINGS "                case ${code}: return \"${ORVI_STATUS_MEANING_${code}}\";\n")
  # ORVI_COMM_FAILURE -> CommFailure, ORVI_STATUS_5A -> Status5A
  string(REGEX REPLACE "^ORVI_" "" words ${ORVI_STATUS_MACRO_${code}})
  string(TOLOWER ${words} words)
  string(REPLACE "_" ";" words ${words})
  set(camel "")
  foreach(w IN LISTS words)
    if(w MATCHES "^[0-9]")
      # a code such as 5a stays as written in the header: 5A
      string(TOUPPER ${w} w)
    endif()
    string(SUBSTRING ${w} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${w} 1 -1 rest)
    string(APPEND camel ${first}${rest})
  endforeach()
  string(APPEND ORVI_CS_STATUS_CONSTANTS "        public const short ${camel} = ${code};\n")
endforeach()
set(ORVI_CS_TYPES "")
foreach(code IN LISTS ORVI_TYPE_CODES)
  string(APPEND ORVI_CS_TYPES "        public const int Type${code} = ${code};\n")
endforeach()

# ---- Pascal -------------------------------------------------------------------
# Every declaration carries the calling convention of its platform: stdcall
# on Windows, cdecl elsewhere.
set(_orvi_pas_call "{$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}")
set(ORVI_PAS_EXPORTS "")
foreach(name IN LISTS ORVI_EXPORT_NAMES)
  set(kind ${ORVI_EXPORT_KIND_${name}})
  set(ordinal ${ORVI_EXPORT_ORDINAL_${name}})
  if(kind STREQUAL "BEEP")
    string(APPEND ORVI_PAS_EXPORTS
      "{ @${ordinal}: the system's tone function, exported under its own name. }\n"
      "function ${name}(Frequency, Duration: Cardinal): Integer; ${_orvi_pas_call}; external OrviLibrary name '${name}';\n")
  elseif(kind STREQUAL "SOCKET")
    string(APPEND ORVI_PAS_EXPORTS
      "{ @${ordinal}: takes the device type only. }\n"
      "function ${name}(DeviceType: Integer): SmallInt; ${_orvi_pas_call}; external OrviLibrary name '${name}';\n")
  else()
    string(APPEND ORVI_PAS_EXPORTS
      "function ${name}(Buffer: PAnsiChar; DeviceType: Integer): SmallInt; ${_orvi_pas_call}; external OrviLibrary name '${name}'; { @${ordinal} }\n")
  endif()
endforeach()
set(ORVI_PAS_STATUS_CONSTANTS "")
set(ORVI_PAS_STATUS_NAMES "")
set(ORVI_PAS_STATUS_MEANINGS "")
foreach(code IN LISTS ORVI_STATUS_CODES)
  string(REPLACE "'" "''" pas_name "${ORVI_STATUS_NAME_${code}}")
  string(REPLACE "'" "''" pas_meaning "${ORVI_STATUS_MEANING_${code}}")
  string(APPEND ORVI_PAS_STATUS_CONSTANTS "  ${ORVI_STATUS_MACRO_${code}} = ${code};\n")
  string(APPEND ORVI_PAS_STATUS_NAMES "    ${code}: Result := '${pas_name}';\n")
  string(APPEND ORVI_PAS_STATUS_MEANINGS "    ${code}: Result := '${pas_meaning}';\n")
endforeach()
foreach(text IN ITEMS records_name records_meaning other_name other_meaning)
  string(REPLACE "'" "''" ORVI_PAS_${text} "${_orvi_${text}}")
endforeach()
set(ORVI_PAS_TYPES "")
foreach(code IN LISTS ORVI_TYPE_CODES)
  string(APPEND ORVI_PAS_TYPES "  ORVI_TYPE_${code} = ${code};\n")
endforeach()

# ---- write ------------------------------------------------------------------
set(ORVI_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set(ORVI_STATUS_HEADER ${ORVI_GENERATED_INCLUDE_DIR}/orvi/orvi_status.h)
set(ORVI_PYTHON_MODULE ${PROJECT_BINARY_DIR}/python/orvi.py)
set(ORVI_DOTNET_SOURCE ${PROJECT_BINARY_DIR}/dotnet/Orvi.cs)
configure_file(${_orvi_bindings}/c/orvi_status.h.in ${ORVI_STATUS_HEADER} @ONLY NEWLINE_STYLE UNIX)
configure_file(${_orvi_bindings}/python/orvi.py.in ${ORVI_PYTHON_MODULE} @ONLY NEWLINE_STYLE UNIX)
configure_file(${_orvi_bindings}/dotnet/Orvi.cs.in ${ORVI_DOTNET_SOURCE} @ONLY NEWLINE_STYLE UNIX)
set(ORVI_PASCAL_UNIT ${PROJECT_BINARY_DIR}/pascal/Orvi.pas)
configure_file(${_orvi_bindings}/pascal/Orvi.pas.in ${ORVI_PASCAL_UNIT} @ONLY NEWLINE_STYLE UNIX)
