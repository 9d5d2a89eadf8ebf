# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which has std::thread), and runs the built test programs under wine:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SCANTAPE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SCANTAPE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SCANTAPE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SCANTAPE_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 tree only, never from the
# host's /usr/include or /usr/lib; programs (wine, dpkg, zip) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SCANTAPE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine, in a wine prefix of the build tree's own
# (BUILD/wine, made by the first start) and without wine's debug messages.
# Debian's wine64 package puts its loader in /usr/lib/wine; the `wine` front
# script would also do, but warns on every start when wine32 is missing.
find_program(SCANTAPE_WINE NAMES wine64 wine PATHS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
if(SCANTAPE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" WINEDEBUG=-all ${SCANTAPE_WINE})
endif()
