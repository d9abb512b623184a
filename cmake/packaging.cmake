# Packages of the installed files, made by cpack from the build folder (cpack --preset default;
# cpack --preset windows makes the Windows download).
# Each generator has a block of its own below; the settings before them hold for every one.
# Two builds of one commit give the same bytes: every time in a package is the commit's time
# (SOURCE_DATE_EPOCH, see package_config.cmake), and the archives are written again with fixed
# owners, modes and member order (package_archive.cmake).

set(CPACK_PACKAGE_NAME quipdex)
set(CPACK_PACKAGE_VENDOR "the Quipdex authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "delivers the next saying of a text file as a one-line reply file")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A host system runs quipdex once per request. Each run delivers the next line"
  "of a text file of sayings, in strict rotation from one run to the next, as a"
  "one-line reply file named after the recipient; failures are reported on the"
  "console and in an error log.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(QUIPDEX_PACKAGE_MAINTAINER "the Quipdex authors <quipdex@example.org>" CACHE STRING
  "Name and mail address of whoever maintains the packages")
set(CPACK_PACKAGE_CONTACT ${QUIPDEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_GENERATOR "")
# Every package holds the program stripped (the install's strip rule).
set(CPACK_STRIP_FILES ON)
# A package builds the program alone, not the tests: the install step that cpack runs first
# (preinstall) builds nothing, so a build target install builds nothing either, and cpack
# builds the program before it installs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_build.cmake)
set(CPACK_QUIPDEX_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_QUIPDEX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# Scripts that finish the staged files of one generator before it packs them, and that write
# the archives of the archive generators again once they are made.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_archive.cmake)
find_program(QUIPDEX_PYTHON3 python3 NO_CMAKE_FIND_ROOT_PATH)
set(CPACK_QUIPDEX_PYTHON3 ${QUIPDEX_PYTHON3})
find_program(QUIPDEX_GZIP gzip NO_CMAKE_FIND_ROOT_PATH)
set(CPACK_QUIPDEX_GZIP ${QUIPDEX_GZIP})

# The example hosts, shipped in the packages' examples folders: the scripts, and the files they
# read or that go with them.
set(QUIPDEX_EXAMPLE_SCRIPTS examples/host.sh examples/rotation.sh examples/qotd
  examples/saying.cgi)
set(QUIPDEX_EXAMPLE_FILES examples/SAYINGS.TXT examples/program.sh examples/quipdex-qotd.socket
  examples/quipdex-qotd@.service)

# The processor built for, in the names of Debian (quipdex_1.0_arm64.deb) and of the tarball
# (quipdex-1.0-linux-aarch64.tar.gz). Taken from the toolchain, so that a cross build names the
# processor it builds for, not the one it runs on.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64)$")
    set(QUIPDEX_DEBIAN_ARCHITECTURE amd64)
    set(QUIPDEX_TARBALL_ARCHITECTURE x86_64)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(QUIPDEX_DEBIAN_ARCHITECTURE arm64)
    set(QUIPDEX_TARBALL_ARCHITECTURE aarch64)
  elseif(processor MATCHES "^arm")
    # 32-bit ARM with the hard-float calling convention, as the arm-linux-gnueabihf compilers
    # build it.
    set(QUIPDEX_DEBIAN_ARCHITECTURE armhf)
    set(QUIPDEX_TARBALL_ARCHITECTURE armhf)
  else()
    message(WARNING "Debian has no architecture known here for the processor "
      "\"${CMAKE_SYSTEM_PROCESSOR}\": cpack makes the tarball alone")
    set(QUIPDEX_TARBALL_ARCHITECTURE ${processor})
  endif()
endif()

# A Debian package: quipdex_VERSION_ARCH.deb, everything under /usr, with the changelog and
# the copyright file that Debian asks for (written in package_staging.cmake).
if(QUIPDEX_DEBIAN_ARCHITECTURE)
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUIPDEX_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUIPDEX_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The program is static by choice (see cmake/lintian-overrides-static, which its package
  # carries); a dynamic one (QUIPDEX_STATIC off, as in the sanitizer build) gets its
  # dependencies found where dpkg-shlibdeps (dpkg-dev) is there.
  set(CPACK_QUIPDEX_STATIC ${QUIPDEX_STATIC})
  if(NOT QUIPDEX_STATIC)
    find_program(QUIPDEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(QUIPDEX_DPKG_SHLIBDEPS)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
  endif()
  install(PROGRAMS ${QUIPDEX_EXAMPLE_SCRIPTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${QUIPDEX_EXAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The tarball for systems without dpkg: quipdex-VERSION-linux-ARCH.tar.gz, one folder of that
# name with the static program, its manual page, the notes for its users as README
# (packaging/linux/README), LICENSE and the example hosts. Only the files of the install
# component linux_tarball go in (below). A build of a dynamic program makes none.
if(QUIPDEX_TARBALL_ARCHITECTURE AND QUIPDEX_STATIC)
  list(APPEND CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME quipdex-${PROJECT_VERSION}-linux-${QUIPDEX_TARBALL_ARCHITECTURE})
  set(QUIPDEX_ARCHIVE_COMPONENT linux_tarball)
  install(FILES man/quipdex.1 packaging/linux/README LICENSE DESTINATION .
    COMPONENT linux_tarball EXCLUDE_FROM_ALL)
  install(PROGRAMS ${QUIPDEX_EXAMPLE_SCRIPTS} DESTINATION examples COMPONENT linux_tarball
    EXCLUDE_FROM_ALL)
  install(FILES ${QUIPDEX_EXAMPLE_FILES} DESTINATION examples COMPONENT linux_tarball
    EXCLUDE_FROM_ALL)
endif()

# The Windows download: quipdex-VERSION-win64.zip, one folder of that name with quipdex.exe,
# the notes for Windows users as README.txt, the example saying file SAYINGS.TXT of their
# first steps, the example host host.cmd and LICENSE.txt, the texts with CR LF line ends (a
# name without an extension gets .txt). Only the files of the install component windows_zip go
# in (below); a plain install keeps the layout above.
if(WIN32)
  list(APPEND CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quipdex-${PROJECT_VERSION}-win64)
  set(QUIPDEX_ARCHIVE_COMPONENT windows_zip)
  foreach(text packaging/windows/README.txt examples/SAYINGS.TXT examples/host.cmd LICENSE)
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
  install(FILES ${PROJECT_BINARY_DIR}/windows_zip/README.txt
    ${PROJECT_BINARY_DIR}/windows_zip/SAYINGS.TXT ${PROJECT_BINARY_DIR}/windows_zip/host.cmd
    ${PROJECT_BINARY_DIR}/windows_zip/LICENSE.txt
    DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()

# The tarball and the Windows download (a build makes one of them at most): one archive of the
# files of one install component, in a folder named as the archive, the program at its top.
if(QUIPDEX_ARCHIVE_COMPONENT)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL ${QUIPDEX_ARCHIVE_COMPONENT})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(TARGETS quipdex RUNTIME DESTINATION . COMPONENT ${QUIPDEX_ARCHIVE_COMPONENT}
    EXCLUDE_FROM_ALL)
endif()

include(CPack)
