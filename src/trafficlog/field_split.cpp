#include "trafficlog/field_split.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define LOG2SCENARIO_X86 1
#endif

namespace {

LineCommas scanRest(std::string_view line, std::size_t from, LineCommas found, std::size_t* commas, std::size_t stored,
                    std::size_t capacity) {
    for (std::size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' || c == '\r') found.quoteOrReturn = true;
        if (c != ',') continue;
        if (found.count == capacity) return {capacity + 1, found.quoteOrReturn};
        if (found.count < stored) commas[found.count] = i;
        ++found.count;
    }
    return found;
}

}  // namespace

#if LOG2SCENARIO_X86

__attribute__((target("avx2,popcnt,bmi"))) LineCommas findCommasAvx2(std::string_view line, std::size_t* commas,
                                                                     std::size_t stored, std::size_t capacity) {
    const char* data = line.data();
    std::size_t found = 0;
    std::size_t i = 0;
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    __m256i special = _mm256_setzero_si256();
    for (; i + 32 <= line.size(); i += 32) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        special = _mm256_or_si256(
            special, _mm256_or_si256(_mm256_cmpeq_epi8(block, quote), _mm256_cmpeq_epi8(block, carriageReturn)));
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, comma)));
        if (mask == 0) continue;
        const auto count = static_cast<std::size_t>(__builtin_popcount(mask));
        if (found + count > capacity) return {capacity + 1, false};
        if (found < stored) {
            // Whole groups of four, never more than kCommaSlack past `stored`.
            const std::size_t extract = std::min(count, stored - found);
            std::size_t* at = commas + found;
            for (std::size_t k = 0; k < extract; k += 4) {
                for (std::size_t j = 0; j < 4; ++j) {
                    at[k + j] = i + _tzcnt_u32(mask);  // 32 for an empty mask: harmless past `count`
                    mask = _blsr_u32(mask);
                }
            }
        }
        found += count;
    }
    return scanRest(line, i, {found, _mm256_movemask_epi8(special) != 0}, commas, stored, capacity);
}

LineCommas findCommasSse2(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    const char* data = line.data();
    std::size_t found = 0;
    std::size_t i = 0;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    __m128i special = _mm_setzero_si128();
    for (; i + 16 <= line.size(); i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        special =
            _mm_or_si128(special, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, carriageReturn)));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
        while (mask != 0) {
            if (found == capacity) return {capacity + 1, false};
            if (found < stored) commas[found] = i + static_cast<std::size_t>(__builtin_ctz(mask));
            ++found;
            mask &= mask - 1;
        }
    }
    return scanRest(line, i, {found, _mm_movemask_epi8(special) != 0}, commas, stored, capacity);
}

#endif

LineCommas findCommasScalar(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    return scanRest(line, 0, {}, commas, stored, capacity);
}

#if LOG2SCENARIO_X86
bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

LineCommas findCommas(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
#if LOG2SCENARIO_X86
    static const bool wide = cpuHasAvx2();
    return wide ? findCommasAvx2(line, commas, stored, capacity) : findCommasSse2(line, commas, stored, capacity);
#else
    return findCommasScalar(line, commas, stored, capacity);
#endif
}
