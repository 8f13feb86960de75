# The resources of the Windows program, made from the project's version: the version information that
# Explorer's Properties show, and the application manifest (Windows 10 and 11, long paths, UTF-8 as the
# active code page, the rights of whoever starts it). MinGW's windres compiles them into the .exe.
enable_language(RC)

set(LOG2SCENARIO_DESCRIPTION "Firewall traffic log to test-scenario table converter")
set(LOG2SCENARIO_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(LOG2SCENARIO_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(LOG2SCENARIO_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/log2scenario.exe.manifest)
set(LOG2SCENARIO_RC ${CMAKE_CURRENT_BINARY_DIR}/log2scenario.rc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/log2scenario.exe.manifest.in ${LOG2SCENARIO_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/log2scenario.rc.in ${LOG2SCENARIO_RC} @ONLY)

target_sources(log2scenario PRIVATE ${LOG2SCENARIO_RC})
# The .rc names the manifest; a changed manifest must compile it again.
set_source_files_properties(${LOG2SCENARIO_RC} PROPERTIES OBJECT_DEPENDS ${LOG2SCENARIO_MANIFEST})
