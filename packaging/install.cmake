# What `cmake --install` puts in place, and the Debian package made from it
# (`cpack -G DEB` in the build directory): the programs, their manual pages,
# the docs and vboard's shell completion.
include(GNUInstallDirs)

install(TARGETS velquard velquard62 vboard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/velquard.1 ${CMAKE_SOURCE_DIR}/packaging/man/velquard62.1
              ${CMAKE_SOURCE_DIR}/packaging/man/vboard.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velquard)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velquard/docs)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/vboard.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vboard)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velquard)
set(CPACK_PACKAGE_VERSION 0.65.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BIOS update utility and the virtual board it runs on")
set(CPACK_PACKAGE_DESCRIPTION
    "velquard and velquard62 rewrite a mainboard's SPI flash from a BIOS image, here against a simulated PC; vboard makes, shows and runs those virtual boards and inspects images.")
set(CPACK_PACKAGE_CONTACT "Velquard developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The dependencies are read off the programs (dpkg-shlibdeps), so they stay
# true whatever the build links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
