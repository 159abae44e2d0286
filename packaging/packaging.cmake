# Installation, the Debian package and the portable tarball. Included by the
# top CMakeLists.txt once the program is defined.

# Installation: the program, togray-folder beside it, and their manual
# pages, compressed as Debian wants them.
include(GNUInstallDirs)
install(TARGETS togray RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# togray-folder where it is built (libvips and the other libraries found).
set(pages togray)
if(TARGET togray-folder)
    install(TARGETS togray-folder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND pages togray-folder)
endif()
set(manual_pages "")
foreach(page IN LISTS pages)
    set(manual_page ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
    add_custom_command(OUTPUT ${manual_page}
        COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}.1 > ${manual_page}
        DEPENDS doc/${page}.1
        COMMENT "Compressing the manual page ${page}.1")
    list(APPEND manual_pages ${manual_page})
endforeach()
add_custom_target(togray_manual ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence in Debian's machine-readable copyright format, and the
# changelog, compressed, as a native package has them.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${changelog}
    DEPENDS packaging/changelog
    COMMENT "Compressing the changelog")
add_custom_target(togray_changelog ALL DEPENDS ${changelog})
install(FILES packaging/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A stripped install (cmake --install --strip, and the package) also drops
# the compiler's notes, as Debian's own packages do: strip alone keeps them.
if(CMAKE_STRIP AND NOT WIN32)
    foreach(program IN LISTS pages)
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
    endforeach()
endif()

# The portable tarball (cpack -G TGZ, in the portable preset's build, for
# Linux on x86-64 or aarch64): the static program, its manual page, the
# licence and the changelog, at the top of one folder to unpack anywhere.
# They belong to a component of their own that only the tarball installs
# (packaging/cpack_generators.cmake). togray-folder is not in it: it needs
# libvips and its many libraries, which a static program cannot carry and a
# tarball cannot rely on; the Debian package and a build from source have
# it. Windows has no man: its zip (cpack -G ZIP) holds the program, with its
# manual page as plain text, which any editor shows.
set(portable_manual doc/togray.1)
if(WIN32)
    find_program(groff_program groff)
    if(NOT groff_program)
        message(FATAL_ERROR "groff (Debian: groff-base) is needed to render the manual page as text for Windows")
    endif()
    set(portable_manual ${CMAKE_CURRENT_BINARY_DIR}/togray.txt)
    add_custom_command(OUTPUT ${portable_manual}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${groff_program} -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/doc/togray.1
                -DOUTPUT=${portable_manual} -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/manual_text.cmake
        DEPENDS doc/togray.1 packaging/manual_text.cmake
        COMMENT "Rendering the manual page as text")
    add_custom_target(togray_manual_text ALL DEPENDS ${portable_manual})
endif()
install(TARGETS togray RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES ${portable_manual} LICENSE CHANGELOG.md DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" portable_system)
set(CPACK_PACKAGE_FILE_NAME "togray-${PROJECT_VERSION}-${portable_system}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack_generators.cmake)

# Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME togray)
set(CPACK_PACKAGE_VENDOR "togray developers")
set(CPACK_PACKAGE_CONTACT "togray developers <developers@togray.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a stream of colour images to grayscale PGM")
set(CPACK_PACKAGE_DESCRIPTION "togray reads a stream of PPM images (PGM, PBM and PAM too), one or\n\
several back to back, from a file or standard input, and writes one\n\
grayscale PGM image per input image to standard output, row by row, with\n\
the same width, height and maxval. It is exact, streams in constant memory\n\
and reports bad input in one clear line. togray-folder converts a whole\n\
tree of photos (JPEG, PNG, TIFF, WebP, GIF, BMP, HEIC) and PPM files to\n\
gray PNG, JPEG or PGM, and only what changed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# togray-folder's libraries (libvips, libdeflate, libjpeg and theirs) come
# in as the package's dependencies, which dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
