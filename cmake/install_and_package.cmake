# Install rules and packages for every program in SCANTAPE_PROGRAMS:
#  - on Linux, PREFIX/bin/NAME, PREFIX/share/man/man1/NAME.1.gz and
#    PREFIX/share/bash-completion/completions/NAME, with the README, the
#    licence and changelog.gz in PREFIX/share/doc/scantape: the component
#    "programs"; and the video reader, PREFIX/LIBDIR/scantape/
#    scantape-video.so, with the licence and changelog.gz in
#    PREFIX/share/doc/scantape-video: the component "video". `cpack` makes a
#    .deb of each, scantape and scantape-video, that lintian passes;
#    scantape recommends scantape-video, which alone depends on FFmpeg's
#    libraries;
#  - on Windows, NAME.exe with the manual NAME.html, made from doc/NAME.1
#    by groff, README.txt (doc/windows-readme.txt) and LICENSE.txt (CR LF
#    line ends) side by side, and beside them the video reader
#    scantape-video.dll, FFmpeg's DLLs, FFmpeg's licence and the Debian
#    source version they were built from (FFmpeg-*.txt); `cpack` makes a
#    .zip of them.

include(GNUInstallDirs)

# Debian's changelog of the package, whose first entry names the version
# being built: a release that forgets it stops here, not in lintian.
set(SCANTAPE_CHANGELOG "${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog")
file(STRINGS "${SCANTAPE_CHANGELOG}" changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^scantape \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog begins with '${changelog_top}', "
                      "not an entry for scantape ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${SCANTAPE_CHANGELOG}")

# Compresses |source| to |target| with gzip -9n (no name, no time stamp, so
# that the same text gives the same bytes), again whenever |source| changes.
function(scantape_gzip source target)
  add_custom_command(OUTPUT "${target}"
    COMMAND "${SCANTAPE_GZIP}" -9n -c "${source}" > "${target}.new"
    COMMAND "${CMAKE_COMMAND}" -E rename "${target}.new" "${target}"
    DEPENDS "${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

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
  # The manuals as HTML pages, for a system with no man: made by groff on
  # the building machine.
  find_program(SCANTAPE_GROFF groff NO_CMAKE_FIND_ROOT_PATH)
  find_program(SCANTAPE_POST_GROHTML post-grohtml NO_CMAKE_FIND_ROOT_PATH)
  if(NOT SCANTAPE_GROFF OR NOT SCANTAPE_POST_GROHTML)
    message(FATAL_ERROR "the Windows package holds the manuals as HTML, "
                        "made by groff: apt-get install groff")
  endif()
  set(html_pages)
  foreach(program IN LISTS SCANTAPE_PROGRAMS)
    set(page "${CMAKE_CURRENT_BINARY_DIR}/${program}.html")
    add_custom_command(OUTPUT "${page}"
      COMMAND "${SCANTAPE_GROFF}" -mandoc -Thtml
              "${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1" > "${page}.new"
      COMMAND "${CMAKE_COMMAND}" -E rename "${page}.new" "${page}"
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1"
      COMMENT "Writing the manual of ${program} as HTML"
      VERBATIM)
    list(APPEND html_pages "${page}")
  endforeach()
  add_custom_target(html_manuals ALL DEPENDS ${html_pages})
  install(FILES ${html_pages} DESTINATION .)
  # The README of the package is for users, not the developer README.
  scantape_copy_with_crlf("${CMAKE_CURRENT_SOURCE_DIR}/doc/windows-readme.txt"
                          "${CMAKE_CURRENT_BINARY_DIR}/README.txt")
  scantape_copy_with_crlf("${CMAKE_CURRENT_SOURCE_DIR}/LICENSE"
                          "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.txt"
                "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt"
          DESTINATION .)
  # The video reader and FFmpeg's DLLs it imports, loaded from beside the
  # programs only; FFmpeg's licence (LGPL 2.1 or later) and where the DLLs
  # come from go with them.
  install(TARGETS scantape-video LIBRARY DESTINATION .)
  install(FILES ${SCANTAPE_FFMPEG_DLLS} DESTINATION .)
  set(ffmpeg_notes
      "VERSION" "FFmpeg-VERSION.txt"
      "share/licenses/ffmpeg/LICENSE.md" "FFmpeg-LICENSE.txt"
      "share/licenses/ffmpeg/COPYING.LGPLv2.1" "FFmpeg-COPYING.LGPLv2.1.txt")
  while(ffmpeg_notes)
    list(POP_FRONT ffmpeg_notes source target)
    scantape_copy_with_crlf("${SCANTAPE_FFMPEG_WINDOWS}/${source}"
                            "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}" DESTINATION .)
  endwhile()
else()
  install(TARGETS ${SCANTAPE_PROGRAMS}
          RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
  # The video reader, which the companions load from there.
  install(TARGETS scantape-video
          LIBRARY DESTINATION "${SCANTAPE_MODULE_INSTALL_DIR}"
          COMPONENT video)
  # bash-completion loads completions/NAME when NAME is first completed.
  foreach(program IN LISTS SCANTAPE_PROGRAMS)
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/completion/${program}"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
            COMPONENT programs)
  endforeach()
  # Debian installs manual pages and changelogs compressed with gzip -9n.
  find_program(SCANTAPE_GZIP gzip REQUIRED)
  set(compressed_dir "${CMAKE_CURRENT_BINARY_DIR}/compressed")
  file(MAKE_DIRECTORY "${compressed_dir}")
  set(compressed "${compressed_dir}/changelog.gz")
  scantape_gzip("${SCANTAPE_CHANGELOG}" "${compressed_dir}/changelog.gz")
  foreach(program IN LISTS SCANTAPE_PROGRAMS)
    set(page "${compressed_dir}/${program}.1.gz")
    scantape_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1" "${page}")
    list(APPEND compressed "${page}")
    install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
            COMPONENT programs)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/scantape"
          COMPONENT programs)
  # Debian keeps a package's licence in its doc directory as "copyright",
  # and each package has its own.
  foreach(component_package IN ITEMS programs:scantape video:scantape-video)
    string(REPLACE ":" ";" pair "${component_package}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES "${compressed_dir}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}"
            COMPONENT ${component})
    install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}"
            RENAME copyright COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME scantape)
set(CPACK_PACKAGE_VENDOR "the Scantape developers")
set(CPACK_PACKAGE_CONTACT "Scantape developers <scantape-dev@example.org>")
set(SCANTAPE_SUMMARY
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
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${SCANTAPE_SUMMARY}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "scantape-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB)
  # Two packages, as Debian splits a program from a plug-in that brings
  # heavy libraries: scantape (the programs, their manuals and
  # completions) and scantape-video (the video reader), which scantape
  # recommends. Pictures need scantape alone.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL programs video)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME scantape)
  set(CPACK_DEBIAN_VIDEO_PACKAGE_NAME scantape-video)
  set(CPACK_DEBIAN_PROGRAMS_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_VIDEO_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS scantape-video)
  set(CPACK_DEBIAN_VIDEO_PACKAGE_DEPENDS "scantape (= ${PROJECT_VERSION})")
  # Each package's first line is its own synopsis: no summary is set for
  # cpack to put before both.
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
      "${SCANTAPE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  string(JOIN "\n" CPACK_DEBIAN_VIDEO_DESCRIPTION
      "screen recordings for the Scantape tools"
      "The module through which scantape-check and scantape-pick read screen"
      "recordings (MKV, MP4 and the other files FFmpeg reads) frame by frame"
      "and field by field. Without it they read pictures alone: BMP, PNG and"
      "JPEG captures."
      "Licence: MIT.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps works out the libraries each package's files need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
