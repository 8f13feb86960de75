# What the program needs of the compiler and its standard library, checked before anything is built.
include(CheckCXXSourceCompiles)

# Every operation returns a std::expected (C++23): without it nothing compiles, so say so at once.
# Clang up to 15, and Clang 16 with libstdc++ 12, have a header <expected> without the template.
check_cxx_source_compiles([[
  #include <expected>
  #include <string>
  std::expected<int, std::string> half(int n) {
      if (n % 2 != 0) return std::unexpected(std::string("odd"));
      return n / 2;
  }
  int main() { return half(4).value_or(0) == 2 && !half(3) ? 0 : 1; }
]] LOG2SCENARIO_HAS_STD_EXPECTED)
if(NOT LOG2SCENARIO_HAS_STD_EXPECTED)
  message(FATAL_ERROR
    "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER}) with its standard library "
    "cannot compile std::expected from <expected> (C++23), which log2scenario uses throughout. "
    "Known to work: GCC 12 or newer; Clang 16 or newer with libc++ "
    "(-DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS=-stdlib=libc++, or the preset clang); "
    "MinGW-w64 GCC 12 for Windows (the preset windows). "
    "The compiler's own message is in CMakeFiles/CMakeError.log (CMakeConfigureLog.yaml from CMake 3.26).")
endif()

# libc++ 16 has no std::from_chars for double; the TOML reader's floats then go through a stand-in
# over strtod (src/compat/float_from_chars.h; the program never changes its locale from "C").
check_cxx_source_compiles([[
  #include <charconv>
  int main() {
      double d = 0;
      const char s[] = "1.5";
      return static_cast<int>(std::from_chars(s, s + 3, d).ec);
  }
]] LOG2SCENARIO_HAS_FLOAT_FROM_CHARS)
if(NOT LOG2SCENARIO_HAS_FLOAT_FROM_CHARS)
  message(STATUS "This standard library has no std::from_chars for double: using src/compat/float_from_chars.h")
endif()

# Tells `target` whether the standard library has std::from_chars for double or needs the stand-in.
function(log2scenario_standard_library target)
  if(LOG2SCENARIO_HAS_FLOAT_FROM_CHARS)
    target_compile_definitions(${target} PRIVATE LOG2SCENARIO_FLOAT_FROM_CHARS=1)
  else()
    target_compile_definitions(${target} PRIVATE LOG2SCENARIO_FLOAT_FROM_CHARS=0)
  endif()
endfunction()
