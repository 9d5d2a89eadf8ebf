# Builds this tree's packages with cpack and checks that they hold exactly the
# files expected for the programs in SCANTAPE_PROGRAMS. Registered only
# where the packaging tools are installed.

set(package_test "${CMAKE_CURRENT_SOURCE_DIR}/tests/package_test.sh")
if(WIN32)
  find_program(SCANTAPE_UNZIP unzip)
  if(SCANTAPE_UNZIP)
    set(top "scantape-${PROJECT_VERSION}-win64")
    set(expected "${top}/README.txt" "${top}/LICENSE.txt"
                 "${top}/scantape-video.dll" "${top}/FFmpeg-VERSION.txt"
                 "${top}/FFmpeg-LICENSE.txt"
                 "${top}/FFmpeg-COPYING.LGPLv2.1.txt")
    foreach(dll IN LISTS SCANTAPE_FFMPEG_DLLS)
      get_filename_component(name "${dll}" NAME)
      list(APPEND expected "${top}/${name}")
    endforeach()
    foreach(program IN LISTS SCANTAPE_PROGRAMS)
      list(APPEND expected "${top}/${program}.exe" "${top}/${program}.html")
    endforeach()
    add_test(NAME zip_package_holds_programs_and_crlf_texts
             COMMAND sh "${package_test}" zip "${CMAKE_BINARY_DIR}"
                     "${CMAKE_CURRENT_SOURCE_DIR}" ${expected})
  endif()
else()
  find_program(SCANTAPE_DPKG_DEB dpkg-deb)
  find_program(SCANTAPE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(SCANTAPE_FFMPEG ffmpeg)
  if(SCANTAPE_DPKG_DEB AND SCANTAPE_DPKG_SHLIBDEPS AND SCANTAPE_FFMPEG)
    set(expected scantape:usr/share/doc/scantape/README.md
                 scantape:usr/share/doc/scantape/copyright
                 scantape:usr/share/doc/scantape/changelog.gz
                 scantape-video:usr/share/doc/scantape-video/copyright
                 scantape-video:usr/share/doc/scantape-video/changelog.gz
                 "scantape-video:usr/${SCANTAPE_MODULE_INSTALL_DIR}/scantape-video.so")
    foreach(program IN LISTS SCANTAPE_PROGRAMS)
      list(APPEND expected "scantape:usr/bin/${program}"
           "scantape:usr/share/man/man1/${program}.1.gz"
           "scantape:usr/share/bash-completion/completions/${program}")
    endforeach()
    add_test(NAME deb_packages_hold_programs_manuals_and_readme
             COMMAND sh "${package_test}" deb "${CMAKE_BINARY_DIR}"
                     "${CMAKE_CURRENT_SOURCE_DIR}" ${expected})
  endif()
endif()
