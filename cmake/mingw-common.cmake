# Cross compilation for Windows with MinGW-w64; tests run under Wine.
# Expects LUMO_MINGW_TRIPLE and LUMO_WINE from the including toolchain file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${LUMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${LUMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# zlib as a static library, so the executables need no zlib1.dll.
set(ZLIB_LIBRARY /usr/${LUMO_MINGW_TRIPLE}/lib/libz.a)
set(ZLIB_INCLUDE_DIR /usr/${LUMO_MINGW_TRIPLE}/include)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMO_WINE})
