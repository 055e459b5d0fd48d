# The x64 build: x86-64 (PE32+) for MinGW-w64 with clang and lld (see
# mingw-clang.cmake). Tests run under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUVDB_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
# The same runner as the 32-bit build's, in a 64-bit prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR env QUVDB_WINEARCH=win64 ${CMAKE_CURRENT_LIST_DIR}/wine-run)
