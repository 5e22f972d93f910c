# 32-bit Windows, the runtime's own platform: MinGW-w64 i686 with posix threads.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LUMO_MINGW_TRIPLE i686-w64-mingw32)
set(LUMO_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
