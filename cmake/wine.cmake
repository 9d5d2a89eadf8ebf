# The Windows test programs run under wine, in the wine prefix |prefix|.
# Every test that needs it requires the ctest fixture "wine", whose setup
# makes the prefix on first use and starts a wine server that stays up
# until 30 seconds after its last program (unless one is up already): each
# run then starts in a tenth of a second instead of three.
# Neither holds the test's output open: ctest would wait for them.
function(scantape_add_wine_fixture wine prefix)
  get_filename_component(wine_dir "${wine}" DIRECTORY)
  find_program(SCANTAPE_WINESERVER NAMES wineserver PATHS "${wine_dir}"
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_program(SCANTAPE_WINESERVER NAMES wineserver NO_CMAKE_FIND_ROOT_PATH)
  add_test(NAME wine_server_started
           COMMAND env "WINEPREFIX=${prefix}" WINEDEBUG=-all sh -c
                   "{ \"$1\" -p30; \"$2\" wineboot --init; } </dev/null >/dev/null 2>&1"
                   sh "${SCANTAPE_WINESERVER}" "${wine}")
  set_tests_properties(wine_server_started PROPERTIES
                       FIXTURES_SETUP wine TIMEOUT 300)
endfunction()
