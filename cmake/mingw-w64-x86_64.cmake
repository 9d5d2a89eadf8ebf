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

# FFmpeg's libraries for Windows, cross-built from Debian's source package by
# .ci/ffmpeg-windows into a cache outside the clone, are found through
# pkg-config as the Linux build finds Debian's: with PKG_CONFIG_LIBDIR at
# the cache's lib/pkgconfig, so that the host's .pc files are never seen.
# SCANTAPE_FFMPEG_WINDOWS_DIR names another such folder; by default the
# latest build in the cache is taken, looked up again at every configure.
set(SCANTAPE_FFMPEG_WINDOWS_DIR "" CACHE PATH
    "FFmpeg's libraries built for Windows (default: the latest of .ci/ffmpeg-windows)")
if(SCANTAPE_FFMPEG_WINDOWS_DIR)
  set(SCANTAPE_FFMPEG_WINDOWS "${SCANTAPE_FFMPEG_WINDOWS_DIR}")
else()
  if(DEFINED ENV{SCANTAPE_FFMPEG_CACHE})
    set(cache "$ENV{SCANTAPE_FFMPEG_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(cache "$ENV{XDG_CACHE_HOME}/scantape/ffmpeg-windows")
  else()
    set(cache "$ENV{HOME}/.cache/scantape/ffmpeg-windows")
  endif()
  set(SCANTAPE_FFMPEG_WINDOWS "")
  if(EXISTS "${cache}/current/lib/pkgconfig")
    # The version's own folder, not the link to the latest.
    file(REAL_PATH "${cache}/current" SCANTAPE_FFMPEG_WINDOWS)
  endif()
endif()
if(SCANTAPE_FFMPEG_WINDOWS)
  set(ENV{PKG_CONFIG_LIBDIR} "${SCANTAPE_FFMPEG_WINDOWS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  list(APPEND CMAKE_FIND_ROOT_PATH "${SCANTAPE_FFMPEG_WINDOWS}")
else()
  # No .pc file at all rather than the host's.
  set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
