# Installation and packaging.
#
# Linux (cmake --install build [--prefix P]):
#   lib/libOrvi.so.<version>, libOrvi.so.1 (SONAME), libOrvi.so
#   include/orvi/orvi.h, orvi_buffer.h, orvi_status.h
#   bin/orvi                              (with ORVI_TOOLS)
#   lib/cmake/Orvi/                       find_package(Orvi): the target Orvi::Orvi
#   lib/pkgconfig/orvi.pc                 pkg-config --cflags --libs orvi
#   share/orvi/python/orvi.py             the ctypes module
#   share/orvi/dotnet/Orvi.cs             P/Invoke declarations
#   share/orvi/pascal/Orvi.pas            the unit for Delphi and Free Pascal hosts
#   share/doc/orvi/                       README, licence, changes, docs/*.md
# Every path is relative to the prefix, so the tree can be moved. `cpack -G DEB`
# in the build folder packs the same tree as a Debian package (prefix /usr).
#
# Windows (the cross build): bin/Orvi.dll, lib/libOrvi.dll.a (mingw),
# lib/Orvi.lib (MSVC, when llvm-dlltool was found), lib/Orvi.def, the headers
# and the host files.

include(GNUInstallDirs)

set(ORVI_HOST_FILES_DIR ${CMAKE_INSTALL_DATADIR}/orvi)
install(FILES ${PROJECT_SOURCE_DIR}/include/orvi/orvi.h ${PROJECT_SOURCE_DIR}/include/orvi/orvi_buffer.h
              ${ORVI_STATUS_HEADER}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvi)
install(FILES ${ORVI_PYTHON_MODULE} DESTINATION ${ORVI_HOST_FILES_DIR}/python)
install(FILES ${ORVI_DOTNET_SOURCE} DESTINATION ${ORVI_HOST_FILES_DIR}/dotnet)
install(FILES ${ORVI_PASCAL_UNIT} DESTINATION ${ORVI_HOST_FILES_DIR}/pascal)
file(GLOB _orvi_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${_orvi_docs}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvi)

if(WIN32)
  install(TARGETS Orvi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ORVI_IMPLIB} ${ORVI_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(ORVI_MSVC_IMPLIB)
    install(FILES ${ORVI_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  return()
endif()

# ---- the library and its package config --------------------------------------
install(TARGETS Orvi EXPORT OrviTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET orvi)
  install(TARGETS orvi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

include(CMakePackageConfigHelpers)
set(ORVI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvi)
install(EXPORT OrviTargets NAMESPACE Orvi:: DESTINATION ${ORVI_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrviConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrviConfig.cmake
  INSTALL_DESTINATION ${ORVI_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrviConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrviConfig.cmake ${PROJECT_BINARY_DIR}/OrviConfigVersion.cmake
        DESTINATION ${ORVI_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place.
set(_orvi_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ORVI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _orvi_up /prefix/${_orvi_pc_dir} /prefix)
  set(ORVI_PC_PREFIX "\${pcfiledir}/${_orvi_up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/orvi.pc.in ${PROJECT_BINARY_DIR}/orvi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvi.pc DESTINATION ${_orvi_pc_dir})

# ---- Debian package ---------------------------------------------------------------
set(CPACK_PACKAGE_NAME orvi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvi")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Orvi maintainers <orvi@localhost>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "device library for door, attendance and consumption controllers")
set(CPACK_PACKAGE_DESCRIPTION
  "Drives door and attendance controllers, a card reader/writer and consumption terminals on serial lines or behind serial-to-Ethernet converters, through 126 exported functions that take a 1049-byte request buffer. With the C headers, the orvi command-line host and simulators, CMake and pkg-config files, a Python module, .NET declarations and a Pascal unit.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
find_program(ORVI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORVI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")
include(CPack)
