# Read by cpack once per package it makes.  An RPM holds the tool, its
# manual page and the license where rpm's %license puts it, and none of
# Debian's own files: not the copyright and changelog in Debian's formats
# (the changelog goes into the RPM's %changelog instead).
if(CPACK_GENERATOR STREQUAL "RPM")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${build};${project};tool;/" "${build};${project};rpm;/")
endif()

# dpkg-shlibdeps looks for the libraries of the architecture it is told:
# the package's, through Debian's multiarch folders (libc6:ARCH).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
