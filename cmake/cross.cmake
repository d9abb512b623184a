# What every cross build shares: the compilers of the triplet that the toolchain file names
# (QUIPDEX_TRIPLET, each name followed by QUIPDEX_COMPILER_SUFFIX where one is given), and
# that triplet's system root for libraries, headers and packages. Programs (the emulator,
# python3, gzip) are this machine's own.
set(CMAKE_C_COMPILER ${QUIPDEX_TRIPLET}-gcc${QUIPDEX_COMPILER_SUFFIX})
set(CMAKE_CXX_COMPILER ${QUIPDEX_TRIPLET}-g++${QUIPDEX_COMPILER_SUFFIX})

set(CMAKE_FIND_ROOT_PATH /usr/${QUIPDEX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
