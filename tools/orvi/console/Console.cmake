# orvi console: the web console of the command-line host. Needs Debian's
# libcpp-httplib-dev and nlohmann-json3-dev (scripts/setup.sh demo). The
# page, its script and style and the operation reference (docs/reference)
# are embedded in the binary by embed.py at build time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVI_HTTPLIB cpp-httplib)
find_package(nlohmann_json 3.10 QUIET)
if(NOT ORVI_HTTPLIB_FOUND OR NOT nlohmann_json_FOUND)
  message(FATAL_ERROR "orvi console needs cpp-httplib and nlohmann-json: run scripts/setup.sh demo "
                      "(Debian packages libcpp-httplib-dev, nlohmann-json3-dev), or configure with -DORVI_TOOLS=OFF")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_console_dir ${PROJECT_SOURCE_DIR}/tools/orvi/console)
set(_console_assets ${_console_dir}/page.html ${_console_dir}/app.js ${_console_dir}/app.css)
file(GLOB _console_reference CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/reference/*.md)
set(_console_embedded ${PROJECT_BINARY_DIR}/tools/console_embedded.cpp)
add_custom_command(
  OUTPUT ${_console_embedded}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/tools
  COMMAND ${Python3_EXECUTABLE} -B ${_console_dir}/embed.py ${_console_embedded} ${PROJECT_SOURCE_DIR}/docs/reference
          ${_console_assets}
  DEPENDS ${_console_dir}/embed.py ${_console_assets} ${_console_reference}
  COMMENT "Embedding the console's page and the operation reference")

target_sources(orvi PRIVATE ${_console_dir}/console.cpp ${_console_dir}/trace_rows.cpp ${_console_embedded})
target_include_directories(orvi SYSTEM PRIVATE ${ORVI_HTTPLIB_INCLUDE_DIRS})
target_compile_options(orvi PRIVATE ${ORVI_HTTPLIB_CFLAGS_OTHER})
target_link_libraries(orvi PRIVATE ${ORVI_HTTPLIB_LINK_LIBRARIES} nlohmann_json::nlohmann_json)
