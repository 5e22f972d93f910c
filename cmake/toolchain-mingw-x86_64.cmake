# 64-bit Windows build of the same code, for machines whose kernel cannot run
# the 32-bit Wine (no IA32 emulation): the Windows tests still run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(LUMO_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
