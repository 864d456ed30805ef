# Debian package of the program and its manual page: cpack -G DEB in the
# build directory. cmake/DebianFiles.cmake adds the compressed manual page,
# the copyright file and the changelog in the staging directory.
set(STOPPEL_DEB_MAINTAINER "Stoppel-Team <stoppel-team@stoppel.invalid>"
    CACHE STRING "The Maintainer field of the Debian package: name <address>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stoppel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Stoppel-Team")
set(CPACK_PACKAGE_CONTACT "${STOPPEL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trim log files in place by age, line count or size")
# Lines of at most 80 characters, as the control file wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Stoppel keeps log files from growing without bound. Started with a
configuration file, it shortens each log named there in place: it keeps
the entries of the last N days (read by a date pattern), the last N lines,
or about the last N bytes cut at a line start. A dry run (-n) shows what it
would keep without changing any file. It is meant to run every night from
cron or a systemd timer.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STOPPEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
set(CPACK_STOPPEL_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_STOPPEL_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_STOPPEL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_STOPPEL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_STOPPEL_STRIP ${CMAKE_STRIP})
# cpack installs into its staging directory through the build's install
# script, which writes build/install_manifest.txt with the package's /usr
# paths over the list of a `cmake --install` before. The first install rule
# keeps that list aside, and cmake/DebianFiles.cmake puts it back, so that
# the manifest keeps naming what `cmake --install` installed.
set(CPACK_STOPPEL_MANIFEST ${CMAKE_BINARY_DIR}/install_manifest.txt)
set(CPACK_STOPPEL_MANIFEST_KEPT ${CMAKE_BINARY_DIR}/install_manifest.txt.kept)
install(CODE "
  if(EXISTS \"${CPACK_STOPPEL_MANIFEST}\")
    file(COPY_FILE \"${CPACK_STOPPEL_MANIFEST}\" \"${CPACK_STOPPEL_MANIFEST_KEPT}\")
  else()
    file(REMOVE \"${CPACK_STOPPEL_MANIFEST_KEPT}\")
  endif()")
# The library dependencies come from dpkg-shlibdeps (package dpkg-dev)
# where it is installed; otherwise they are named here.
find_program(STOPPEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STOPPEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
