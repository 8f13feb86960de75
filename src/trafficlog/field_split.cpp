#include "trafficlog/field_split.h"

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define LOG2SCENARIO_X86 1
#endif

namespace {

std::size_t scanRest(std::string_view line, std::size_t from, std::size_t found, std::size_t* commas,
                     std::size_t capacity) {
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] != ',') continue;
        if (found == capacity) return capacity + 1;
        commas[found++] = i;
    }
    return found;
}

}  // namespace

#if LOG2SCENARIO_X86

__attribute__((target("avx2,popcnt,bmi"))) std::size_t findCommasAvx2(std::string_view line, std::size_t* commas,
                                                                      std::size_t capacity) {
    const char* data = line.data();
    std::size_t found = 0;
    std::size_t i = 0;
    const __m256i comma = _mm256_set1_epi8(',');
    for (; i + 32 <= line.size(); i += 32) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, comma)));
        if (mask == 0) continue;
        const int count = __builtin_popcount(mask);
        if (found + static_cast<std::size_t>(count) > capacity) return capacity + 1;
        std::size_t* at = commas + found;
        for (int k = 0; k < count; k += 4) {
            for (int j = 0; j < 4; ++j) {
                at[k + j] = i + _tzcnt_u32(mask);  // 32 for an empty mask: harmless past `count`
                mask = _blsr_u32(mask);
            }
        }
        found += static_cast<std::size_t>(count);
    }
    return scanRest(line, i, found, commas, capacity);
}

std::size_t findCommasSse2(std::string_view line, std::size_t* commas, std::size_t capacity) {
    const char* data = line.data();
    std::size_t found = 0;
    std::size_t i = 0;
    const __m128i comma = _mm_set1_epi8(',');
    for (; i + 16 <= line.size(); i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
        while (mask != 0) {
            if (found == capacity) return capacity + 1;
            commas[found++] = i + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
    return scanRest(line, i, found, commas, capacity);
}

#endif

std::size_t findCommasScalar(std::string_view line, std::size_t* commas, std::size_t capacity) {
    return scanRest(line, 0, 0, commas, capacity);
}

#if LOG2SCENARIO_X86
bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

std::size_t findCommas(std::string_view line, std::size_t* commas, std::size_t capacity) {
#if LOG2SCENARIO_X86
    static const bool wide = cpuHasAvx2();
    return wide ? findCommasAvx2(line, commas, capacity) : findCommasSse2(line, commas, capacity);
#else
    return findCommasScalar(line, commas, capacity);
#endif
}
