# Install rules and packages for every program in SCANTAPE_PROGRAMS:
#  - on Linux, PREFIX/bin/NAME and PREFIX/share/man/man1/NAME.1, with the
#    README and the licence in PREFIX/share/doc/scantape; `cpack` makes a
#    .deb of them;
#  - on Windows, NAME.exe with README.txt and LICENSE.txt (CR LF line ends)
#    side by side; `cpack` makes a .zip of them.

include(GNUInstallDirs)

# Copies |source| to |target| with CR LF line ends, again whenever |source|
# changes.
function(scantape_copy_with_crlf source target)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${target}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

if(WIN32)
  install(TARGETS ${SCANTAPE_PROGRAMS} RUNTIME DESTINATION .)
  scantape_copy_with_crlf("${CMAKE_CURRENT_SOURCE_DIR}/README.md"
                          "${CMAKE_CURRENT_BINARY_DIR}/README.txt")
  scantape_copy_with_crlf("${CMAKE_CURRENT_SOURCE_DIR}/LICENSE"
                          "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.txt"
                "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt"
          DESTINATION .)
else()
  install(TARGETS ${SCANTAPE_PROGRAMS}
          RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  foreach(program IN LISTS SCANTAPE_PROGRAMS)
    install(FILES "doc/${program}.1"
            DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
  # Debian keeps a package's licence in its doc directory as "copyright".
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/scantape")
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/scantape"
          RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME scantape)
set(CPACK_PACKAGE_VENDOR "the Scantape developers")
set(CPACK_PACKAGE_CONTACT "Scantape developers <scantape-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turns screen captures of an 8-bit computer into K7 cassette images")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Scantape reads numbered 640x480 BMP captures of an 8-bit home"
    "computer's screen, on which a sender program paints a block of memory"
    "as green and black cells, checks every frame, and writes the bytes as a"
    "K7 cassette image for the Thomson MO5/MO6 and its emulators."
    "scantape-check explains why a capture fails and how far it is off the"
    "grid; scantape-pick turns the shots of a screen recording into the"
    "numbered series that scantape reads."
    "Licence: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${CMAKE_CURRENT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/packages")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "scantape-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps works out the libraries the programs need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
