# Runs in cpack before it installs the files of a package: builds what goes into the packages,
# the program, and nothing else (the tests need not be built to make a package).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${CPACK_QUIPDEX_BINARY_DIR} --target quipdex
  COMMAND_ERROR_IS_FATAL ANY)
