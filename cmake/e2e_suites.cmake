# End-to-end suites: a test program that runs built programs as child
# processes, as a user would.
#
#   scantape_add_e2e_suite(NAME SOURCES file... PROGRAMS MACRO target ...
#                          [LIBRARIES lib...] [DEFINITIONS def...])
#
# builds NAME from SOURCES with each MACRO defined as the path of its
# program, linked with test support and LIBRARIES and compiled with
# DEFINITIONS, and registers its tests. With SCANTAPE_WINDOWS_EXE_DIR set (the
# build tree of the Windows cross build, cmake/mingw-w64-x86_64.cmake), it
# builds the same sources a second time as NAME_windows, with each MACRO the
# path of a script that runs DIR/target.exe under wine and with
# SCANTAPE_WINDOWS_CONSOLE defined (tests/support/windows_console.h); those
# tests are named windows.SUITE.TEST.

set(SCANTAPE_WINDOWS_EXE_DIR "" CACHE PATH
    "Build tree of the Windows cross build, whose programs the end-to-end suites also run under wine")

if(SCANTAPE_WINDOWS_EXE_DIR)
  find_program(SCANTAPE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
  if(NOT SCANTAPE_WINE)
    message(FATAL_ERROR "SCANTAPE_WINDOWS_EXE_DIR is set, but wine is not installed")
  endif()
  include(cmake/wine.cmake)
  scantape_add_wine_fixture("${SCANTAPE_WINE}" "${SCANTAPE_WINDOWS_EXE_DIR}/wine")
endif()

function(scantape_add_e2e_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PROGRAMS;LIBRARIES;DEFINITIONS")
  set(native_definitions ${arg_DEFINITIONS})
  set(windows_definitions ${arg_DEFINITIONS} SCANTAPE_WINDOWS_CONSOLE=1)
  set(programs ${arg_PROGRAMS})
  while(programs)
    list(POP_FRONT programs macro target)
    list(APPEND native_definitions "${macro}=\"$<TARGET_FILE:${target}>\"")
    set(runner "${CMAKE_BINARY_DIR}/windows-run/${target}")
    list(APPEND windows_definitions "${macro}=\"${runner}\"")
    if(SCANTAPE_WINDOWS_EXE_DIR)
      # The wine prefix of the cross build's own tests
      # (cmake/mingw-w64-x86_64.cmake).
      file(CONFIGURE OUTPUT "${runner}" @ONLY CONTENT [[
#!/bin/sh
# Runs the Windows build of @target@ under wine, as the end-to-end suites do.
WINEPREFIX='@SCANTAPE_WINDOWS_EXE_DIR@/wine' WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
exec '@SCANTAPE_WINE@' '@SCANTAPE_WINDOWS_EXE_DIR@/@target@.exe' "$@"
]])
      file(CHMOD "${runner}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endwhile()

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE scantape_test_support ${arg_LIBRARIES}
                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${native_definitions})
  set(programs ${arg_PROGRAMS})
  while(programs)
    list(POP_FRONT programs macro target)
    add_dependencies(${name} ${target})
  endwhile()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)

  if(SCANTAPE_WINDOWS_EXE_DIR)
    add_executable(${name}_windows ${arg_SOURCES})
    target_link_libraries(${name}_windows PRIVATE scantape_test_support
                          ${arg_LIBRARIES} GTest::gtest_main)
    target_compile_definitions(${name}_windows PRIVATE ${windows_definitions})
    gtest_discover_tests(${name}_windows TEST_PREFIX "windows."
                         DISCOVERY_TIMEOUT 30
                         PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
