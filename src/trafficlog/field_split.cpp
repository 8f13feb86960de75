#include "trafficlog/field_split.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t findCommas(std::string_view line, std::size_t* commas, std::size_t capacity) {
    const char* data = line.data();
    const std::size_t size = line.size();
    std::size_t found = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    for (; i + 16 <= size; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
        while (mask != 0) {
            if (found == capacity) return capacity + 1;
            commas[found++] = i + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] != ',') continue;
        if (found == capacity) return capacity + 1;
        commas[found++] = i;
    }
    return found;
}
