# Read by cpack for each generator: the ZIP for users holds its own component, the Debian package the
# whole installation.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LOG2SCENARIO_DEB_PROJECTS}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LOG2SCENARIO_ZIP_PROJECTS}")
endif()
