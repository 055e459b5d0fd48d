# The windows build: 32-bit (PE32) for MinGW-w64 with clang and lld (see
# mingw-clang.cmake). Tests run under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUVDB_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
