# Cross build for 64-bit Windows with mingw-w64, the -posix compilers (C++ threads and
# exceptions). The programs built here run under wine (the top CMakeLists.txt sets it as the
# emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUIPDEX_TRIPLET x86_64-w64-mingw32)
set(QUIPDEX_COMPILER_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_RC_COMPILER ${QUIPDEX_TRIPLET}-windres)
