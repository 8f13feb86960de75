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

# On Windows the ZIP; elsewhere a Debian package of the installation (`cpack -G DEB` in the build folder:
# the program, its manual page, the bash completion and the README under /usr), which
# `apt install ./log2scenario_VERSION_ARCH.deb` installs with what it needs.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME log2scenario)
set(CPACK_PACKAGE_VENDOR log2scenario)
# The maintainer the package names; set it to a real address for a package that leaves the team.
set(LOG2SCENARIO_PACKAGE_CONTACT "log2scenario maintainers <log2scenario@example.org>" CACHE STRING
    "the Debian package's Maintainer: field")
set(CPACK_PACKAGE_CONTACT "${LOG2SCENARIO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a firewall traffic log into a test-scenario table")
# The extended description, below the summary (lintian wants one).
set(CPACK_PACKAGE_DESCRIPTION "log2scenario reads a firewall's traffic log (65 comma-separated fields a line,
plain or gzip) and a small TOML file that describes the device, and writes a
test-scenario CSV, a report of the records it skipped, and a summary.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_STRIP_FILES ON)
# The ZIP holds only its own component; the Debian package the installation (see packaging_by_generator).
set(CPACK_LOG2SCENARIO_ZIP_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${LOG2SCENARIO_PACKAGE_COMPONENT};/")
set(CPACK_LOG2SCENARIO_DEB_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_by_generator.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the libraries it links, found by dpkg-shlibdeps
# Without these cpack -G DEB fails (file) or makes a package without a Depends: line (dpkg-shlibdeps):
# said once here rather than found out from the package.
if(NOT WIN32)
  find_program(LOG2SCENARIO_FILE_TOOL file)
  find_program(LOG2SCENARIO_SHLIBDEPS dpkg-shlibdeps)
  if(NOT LOG2SCENARIO_FILE_TOOL OR NOT LOG2SCENARIO_SHLIBDEPS)
    message(STATUS "The Debian package (cpack -G DEB) needs the packages file and dpkg-dev: apt-get install file dpkg-dev")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
