# Packages of the installed files, made by cpack from the build folder (cpack --preset default;
# cpack --preset windows makes the Windows download).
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

# The Windows download: quipdex-VERSION-win64.zip, one folder of that name with quipdex.exe
# (stripped), the notes for Windows users as README.txt, the example host host.cmd and
# LICENSE.txt, the texts with CR LF line ends (a name without an extension gets .txt). Only
# the files of the install component windows_zip go in; a plain install keeps the layout above.
if(WIN32)
  list(APPEND CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quipdex-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL windows_zip)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  foreach(text packaging/windows/README.txt examples/host.cmd LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(name ${text} NAME)
    if(NOT name MATCHES "\\.")
      string(APPEND name .txt)
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/windows_zip/${name} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
  endforeach()
  install(TARGETS quipdex RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:quipdex>\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT windows_zip EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/windows_zip/README.txt
    ${PROJECT_BINARY_DIR}/windows_zip/host.cmd ${PROJECT_BINARY_DIR}/windows_zip/LICENSE.txt
    DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()

include(CPack)
