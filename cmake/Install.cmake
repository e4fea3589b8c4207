# What `cmake --install` puts under its prefix, and the Debian package made of the same tree:
#   bin/brawnfield
#   share/brawnfield/resources/   (levels, scenes, prefabs, config, sprites, fonts and their licence)
#   share/doc/brawnfield/README.md
# The program finds its resources from its own folder, so the tree runs wherever it is moved.

install(TARGETS brawnfield RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${BRAWN_RESOURCE_DIR}/ DESTINATION ${BRAWN_INSTALL_RESOURCE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brawnfield)

# `cmake --build build/default --target package` (or cpack in the build folder) writes
# brawnfield_<version>_<arch>.deb; its dependencies are read from the program's libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brawnfield)
set(CPACK_PACKAGE_VENDOR "Zephyr Studio")
set(CPACK_PACKAGE_CONTACT "Zephyr Studio <packages@zephyrstudio.invalid>"
  CACHE STRING "The maintainer named in the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brawnfield, a casual 3D runner")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
