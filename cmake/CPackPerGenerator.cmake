# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack for each generator. The archive is the portable program
# folder (program, portable marker, LICENSE, README side by side); the
# Debian package takes the installed layout under /usr.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_ZELMINOR_BINARY_DIR};zelminor;Portable;/")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-portable-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
