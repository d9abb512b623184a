# Packages of the installed files, made by cpack from the build folder (cpack --preset default).
# Each generator has a block of its own below; the settings before them hold for every one.

set(CPACK_PACKAGE_NAME quipdex)
set(CPACK_PACKAGE_VENDOR "the Quipdex authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "delivers the next saying of a text file as a one-line reply file")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A host system runs quipdex once per request. Each run delivers the next line of a text"
  "file of sayings, in strict rotation from one run to the next, as a one-line reply file"
  "named after the recipient; failures are reported on the console and in an error log.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(QUIPDEX_PACKAGE_MAINTAINER "the Quipdex authors <quipdex@example.org>" CACHE STRING
  "Name and mail address of whoever maintains the packages")
set(CPACK_PACKAGE_CONTACT ${QUIPDEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_GENERATOR "")
# Scripts that finish the staged files of one generator before it packs them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)

# A Debian package: quipdex_VERSION_ARCH.deb, everything under /usr.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUIPDEX_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The static program needs no shared library. A dynamic one (QUIPDEX_STATIC off, as in the
  # sanitizer build) gets its dependencies found where dpkg-shlibdeps (dpkg-dev) is there.
  if(NOT QUIPDEX_STATIC)
    find_program(QUIPDEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(QUIPDEX_DPKG_SHLIBDEPS)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
  endif()
endif()

include(CPack)
