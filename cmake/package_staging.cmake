# Runs in cpack after the files of one package are staged, before they are packed: a Debian
# package carries its manual pages gzipped.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE pages ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
  list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
  foreach(page ${pages})
    file(ARCHIVE_CREATE OUTPUT ${page}.gz PATHS ${page} FORMAT raw COMPRESSION GZip
      COMPRESSION_LEVEL 9)
    file(REMOVE ${page})
  endforeach()
endif()
