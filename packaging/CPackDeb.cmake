# The suite as one Debian package: `cpack -G DEB` in a build folder after the
# build. Files are owned by root, so the update key installed under
# share/veloquin is not the user's to change. The program has its installed
# paths (update key, helpers) compiled in from the install prefix, so the
# package installs under that same prefix; configure a release build with
# -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veloquin)
set(CPACK_PACKAGE_VENDOR "Veloquin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for Android phones: mirroring, sharing, notifications, calls and files")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Veloquin developers <veloquin@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The name the live update accepts: [A-Za-z0-9._+-] ending in ".deb".
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(VQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VQ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
