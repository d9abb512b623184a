# What the Linux cross builds share: the compilers of the triplet that the toolchain file
# names, and its system root for libraries and headers.
set(CMAKE_C_COMPILER ${QUIPDEX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUIPDEX_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUIPDEX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
