# The ZIP for users: the program, the READMEs and the example files side by side in one folder.
# `cpack --preset windows` makes it from the Windows build (build/windows/package/).
set(LOG2SCENARIO_PACKAGE_COMPONENT user_package)

install(TARGETS log2scenario RUNTIME DESTINATION . COMPONENT ${LOG2SCENARIO_PACKAGE_COMPONENT} EXCLUDE_FROM_ALL)
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  message(WARNING "README.md is missing: the package will be made without it")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT ${LOG2SCENARIO_PACKAGE_COMPONENT}
        EXCLUDE_FROM_ALL OPTIONAL)
if(WIN32)
  # The README for Windows users: plain text with Windows line ends, beside the full one.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION . COMPONENT ${LOG2SCENARIO_PACKAGE_COMPONENT}
          EXCLUDE_FROM_ALL)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples COMPONENT ${LOG2SCENARIO_PACKAGE_COMPONENT}
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME log2scenario)
set(CPACK_PACKAGE_VENDOR log2scenario)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a firewall traffic log into a test-scenario table")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_STRIP_FILES ON)
# Only the package's own files, not the rest of the installation.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${LOG2SCENARIO_PACKAGE_COMPONENT};/")
include(CPack)
