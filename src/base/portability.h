#pragma once

// What differs between compilers and processors, in one place. Large files on 32-bit systems are the
// build's concern (_FILE_OFFSET_BITS=64 must precede every system header, so CMake defines it).

#include <cstddef>

// The wide line scans use GCC's and Clang's target attributes and processor checks on x86-64; other
// compilers and processors build the plain scan only.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define LOG2SCENARIO_X86_SCANS 1
#else
#define LOG2SCENARIO_X86_SCANS 0
#endif

// A function kept out of line, so that its caller stays small enough to be inlined.
#if defined(_MSC_VER) && !defined(__clang__)
#define LOG2SCENARIO_NOINLINE __declspec(noinline)
#elif defined(__GNUC__) || defined(__clang__)
#define LOG2SCENARIO_NOINLINE [[gnu::noinline]]
#else
#define LOG2SCENARIO_NOINLINE
#endif

// Around a type aligned to a cache line: MSVC warns (C4324) that such a type was padded, which is what the
// alignment is for.
#if defined(_MSC_VER) && !defined(__clang__)
#define LOG2SCENARIO_PADDED_TYPE_BEGIN __pragma(warning(push)) __pragma(warning(disable : 4324))
#define LOG2SCENARIO_PADDED_TYPE_END __pragma(warning(pop))
#else
#define LOG2SCENARIO_PADDED_TYPE_BEGIN
#define LOG2SCENARIO_PADDED_TYPE_END
#endif

// Data that two threads write at once lies on cache lines of its own (std::hardware_destructive_
// interference_size differs between compilers for the same processor, and GCC warns where it is used).
inline constexpr std::size_t kCacheLineBytes = 64;
