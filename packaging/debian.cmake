# The Debian package: `cpack -G DEB` (or `./dev.sh package`) makes zirkulon_VERSION_ARCH.deb
# from the install rules, with its dependencies found from the binaries by dpkg-shlibdeps.
set(ZIRKULON_MAINTAINER "The Zirkulon authors <zirkulon@example.org>" CACHE STRING
    "Name and address in the Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zirkulon)
set(CPACK_PACKAGE_VENDOR "The Zirkulon authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demos of 256 dots tracing a changing curve")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two small desktop demos, each a 640 x 480 window animating a figure of 256
green dots on black, one step per display refresh. The dots trace a closed
curve read from a sine table by four phase counters; two of them drift in
opposite directions, so the curve keeps folding into new shapes.
.
zirkulon clears the screen every frame; zirkulon-trail never clears it and
erases each figure seven frames after drawing it, so a ribbon of the last
seven figures follows the curve. zirkulon-capture writes exact frames of
either demo as PNG files, a looping animated WebP or raw video, without a
display.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZIRKULON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Homepage field without an address (packaging/CMakeLists.txt): none beats a dead link.
if(ZIRKULON_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZIRKULON_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# NOTE: libdecor loads its plugin at run time, so dpkg-shlibdeps cannot see it; without one the
# Wayland window has no title bar or close box on compositors that draw none, and libdecor
# complains on stderr. The binaries' own dependencies are appended to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installs with the real prefix under a staging DESTDIR, so paths written at install time
# (the menu entries' Exec) name /usr.
set(CPACK_SET_DESTDIR ON)
include(CPack)
