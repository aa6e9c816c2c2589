# Windows side of the tests: the static library's system libraries, the
# test host that loads Orvi.dll, and the unit tests built for Windows. They
# run under Wine through scripts/wine-tests.sh.
target_link_libraries(orvi_static PUBLIC ws2_32 user32)
target_link_options(orvi_static INTERFACE -static -static-libgcc -static-libstdc++)
