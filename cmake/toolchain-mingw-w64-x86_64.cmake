# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread variant, which
# has std::thread). Programs are linked statically: no MinGW DLLs to ship beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIRKULON_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZIRKULON_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIRKULON_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIRKULON_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIRKULON_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
