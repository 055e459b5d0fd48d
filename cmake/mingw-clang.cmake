# The windows builds' compilers, shared by both widths' toolchain files
# (each sets QUVDB_MINGW_TRIPLE first): clang for the MinGW-w64 target with
# lld, which together write CodeView debug information and a PDB beside
# each image (see mingw-clang, the compiler's wrapper). MinGW's binutils
# serve for resources, archives and import libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${QUVDB_MINGW_TRIPLE}-clang)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${QUVDB_MINGW_TRIPLE}-clang++)
set(CMAKE_RC_COMPILER ${QUVDB_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${QUVDB_MINGW_TRIPLE}-dlltool)
set(CMAKE_AR ${QUVDB_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUVDB_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${QUVDB_MINGW_TRIPLE}-objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QUVDB_MINGW_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${QUVDB_MINGW_TRIPLE}-strip CACHE FILEPATH "")
# Debug information as CodeView, which lld writes to a PDB (without it,
# clang writes DWARF for MinGW targets).
set(CMAKE_C_FLAGS_INIT -gcodeview)
set(CMAKE_CXX_FLAGS_INIT -gcodeview)
set(CMAKE_FIND_ROOT_PATH /usr/${QUVDB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
