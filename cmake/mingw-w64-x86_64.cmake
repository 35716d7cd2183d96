# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which libstdc++'s <thread> and <mutex> need). The runtime is linked
# statically, so the programs need no DLLs beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VALDRUNE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VALDRUNE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VALDRUNE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VALDRUNE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VALDRUNE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run through wine, in a wine prefix of the build's own so that the
# user's is never touched; its messages are switched off, and so are the
# prompts to install wine's .NET and HTML engines, which nothing here needs.
find_program(VALDRUNE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(VALDRUNE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
        ${VALDRUNE_WINE})
endif()
