# The project's warnings, on an interface library that the project's own targets link privately
# (log2scenario_warnings(TARGET)); third-party code built here (GoogleTest from its sources) gets none.
#
# Warnings are errors only where the project's developers are: the option is off for a plain
# `cmake -S . -B build`, so that a compiler release with a new (or a false) warning does not break a
# user's build, and on in every preset and so in CI.
option(LOG2SCENARIO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (on in every preset)" OFF)

add_library(log2scenario_warnings INTERFACE)

if(MSVC)
  set(LOG2SCENARIO_WARNING_FLAGS /W4 /permissive-)
  set(LOG2SCENARIO_ERROR_FLAG /WX)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
  set(LOG2SCENARIO_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  set(LOG2SCENARIO_ERROR_FLAG -Werror)
else()
  # An unknown compiler keeps its own default warnings.
  set(LOG2SCENARIO_WARNING_FLAGS "")
  set(LOG2SCENARIO_ERROR_FLAG "")
endif()

target_compile_options(log2scenario_warnings INTERFACE ${LOG2SCENARIO_WARNING_FLAGS})
if(LOG2SCENARIO_WARNINGS_AS_ERRORS)
  target_compile_options(log2scenario_warnings INTERFACE ${LOG2SCENARIO_ERROR_FLAG})
endif()

function(log2scenario_warnings target)
  target_link_libraries(${target} PRIVATE log2scenario_warnings)
endfunction()
