# Runs in cpack after the files of one package are staged, before they are packed. A Debian
# package gets what Debian asks of one: its manual pages gzipped and its changelog, gzipped
# without a name or a time (gzip -n); its licence as a copyright file in Debian's format, in
# place of LICENSE; and the overrides file that tells lintian what to accept and why.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(documents ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
if(NOT CPACK_QUIPDEX_GZIP)
  message(FATAL_ERROR "gzip is not installed: a Debian package cannot be made")
endif()

# Writes FILE with CONTENT, rw-r--r-- whatever the umask.
function(write_staged file content)
  file(WRITE ${file} "${content}")
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(gzip_staged file)
  execute_process(COMMAND ${CPACK_QUIPDEX_GZIP} -9n ${file} COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${file}.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB_RECURSE pages ${root}/*)
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page ${pages})
  gzip_staged(${page})
endforeach()

# The changelog of a package whose version has no Debian revision (a native one) is
# changelog.gz, dated by the package's time.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
write_staged(${documents}/changelog "\
${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
gzip_staged(${documents}/changelog)

# LICENSE: a title line, a blank line, the copyright line, a blank line and the terms. In
# Debian's format the terms are indented by one blank, and a blank line is a lone ".".
file(READ ${documents}/LICENSE licence)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
endif()
set(holders "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms " ${terms}")
string(APPEND terms "\n")
write_staged(${documents}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
${terms}")
file(REMOVE ${documents}/LICENSE)

# What lintian is told to accept, and why: of the static program, that it is static; of a
# dynamic one, that the compiler found no call to check.
if(CPACK_QUIPDEX_STATIC)
  set(linking static)
else()
  set(linking dynamic)
endif()
set(overrides ${root}/usr/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(READ ${CPACK_QUIPDEX_SOURCE_DIR}/cmake/lintian-overrides-${linking} content)
write_staged(${overrides}/${CPACK_PACKAGE_NAME} "${content}")

# Every folder rwxr-xr-x, as Debian's packages carry them: cpack and file(MAKE_DIRECTORY) make
# the staged folders with the umask of whoever builds (rwx------ under 077). The files' modes
# are the install's own, or set above.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${root}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${folder})
    file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
