# Read by cpack for each generator. The Debian package takes the full
# install (the program and togray-folder in /usr/bin, the compressed manual
# pages, the copyright file and Debian's changelog); the tarball, and the zip
# of a Windows build, take only the portable component, in a folder named
# like the package.
if(CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL portable)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
