#include "trafficlog/field_split.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

namespace {

#define LOG2SCENARIO_AVX2 __attribute__((target("avx2,popcnt,bmi")))

struct WideScan {
    std::size_t* commas;
    std::size_t stored, capacity;
    std::size_t found = 0;
    __m256i special;  // every byte that was a double quote or a carriage return
};

// Scans the 64 bytes at `block`, which stand for the line from offset `base`. False when there are more
// commas than the capacity.
LOG2SCENARIO_AVX2 inline __attribute__((always_inline)) bool scanBlockAvx2(WideScan& scan, const char* block,
                                                                           std::size_t base) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i quote = _mm256_set1_epi8('"'), carriageReturn = _mm256_set1_epi8('\r');
    scan.special = _mm256_or_si256(
        scan.special, _mm256_or_si256(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(low, carriageReturn)));
    scan.special = _mm256_or_si256(
        scan.special, _mm256_or_si256(_mm256_cmpeq_epi8(high, quote), _mm256_cmpeq_epi8(high, carriageReturn)));
    const __m256i comma = _mm256_set1_epi8(',');
    std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, comma))) |
                         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, comma)))}
                             << 32;
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(mask));
    if (scan.found + count > scan.capacity) return false;
    if (scan.found < scan.stored) {
        // Whole groups of eight, never more than kCommaSlack past `stored`; most blocks need one.
        const std::size_t extract = std::min(count, scan.stored - scan.found);
        std::size_t* at = scan.commas + scan.found;
        for (std::size_t k = 0; k < extract; k += 8) {
            for (std::size_t j = 0; j < 8; ++j) {
                at[k + j] = base + _tzcnt_u64(mask);  // 64 for an empty mask: harmless past `count`
                mask = _blsr_u64(mask);
            }
        }
    }
    scan.found += count;
    return true;
}

}  // namespace

LOG2SCENARIO_AVX2 LineCommas findCommasAvx2(std::string_view line, std::size_t* commas, std::size_t stored,
                                            std::size_t capacity) {
    WideScan scan{commas, stored, capacity, 0, _mm256_setzero_si256()};
    const std::size_t whole = line.size() & ~std::size_t{63};
    for (std::size_t i = 0; i < whole; i += 64)
        if (!scanBlockAvx2(scan, line.data() + i, i)) return {capacity + 1, false};
    if (whole < line.size()) {
        // The rest of the line, padded with bytes that are none of those looked for.
        alignas(32) char rest[64] = {};
        std::memcpy(rest, line.data() + whole, line.size() - whole);
        if (!scanBlockAvx2(scan, rest, whole)) return {capacity + 1, false};
    }
    return {scan.found, _mm256_movemask_epi8(scan.special) != 0};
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
