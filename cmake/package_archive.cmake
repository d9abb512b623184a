# Runs in cpack after an archive generator made its archive: writes it again from the same
# staged files, with the members sorted, owned by root, dated SOURCE_DATE_EPOCH (or now, without it) and with
# modes of rwxr-xr-x or rw-r--r--, as the generators themselves would give them the owner and
# the umask of whoever builds (archive.py).
# Of a Debian package, whose members cpack's ar writer gives the modes of the builder's umask,
# only those modes are set (archive.py deb).
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP|DEB)$")
  return()
endif()
if(NOT CPACK_QUIPDEX_PYTHON3)
  message(WARNING "python3 is not installed: the package keeps the builder's owner, times "
    "and modes")
  return()
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  execute_process(COMMAND ${CPACK_QUIPDEX_PYTHON3} ${CPACK_QUIPDEX_SOURCE_DIR}/cmake/archive.py
    deb ${CPACK_PACKAGE_FILES} COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()
# Each component is staged in a folder of its own; one archive holds them all.
set(folders)
foreach(component ${CPACK_COMPONENTS_ALL})
  list(APPEND folders ${CPACK_TEMPORARY_DIRECTORY}/${component})
endforeach()
string(TOLOWER ${CPACK_GENERATOR} format)
execute_process(COMMAND ${CPACK_QUIPDEX_PYTHON3} ${CPACK_QUIPDEX_SOURCE_DIR}/cmake/archive.py
  ${format} ${CPACK_PACKAGE_FILES} "$ENV{SOURCE_DATE_EPOCH}" ${folders}
  COMMAND_ERROR_IS_FATAL ANY)
