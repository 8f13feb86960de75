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
#define LOG2SCENARIO_AVX2_INLINE LOG2SCENARIO_AVX2 inline __attribute__((always_inline))

// One bit per byte of a 64-byte block, for each kind of byte the reader looks for.
struct BlockBits {
    std::uint64_t commas, feeds, quotesOrReturns;  // the last: double quotes and carriage returns
};

LOG2SCENARIO_AVX2_INLINE std::uint64_t bitsOf(__m256i low, __m256i high, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))} << 32;
}

LOG2SCENARIO_AVX2_INLINE BlockBits blockBits(const char* block) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    return {bitsOf(low, high, ','), bitsOf(low, high, '\n'), bitsOf(low, high, '"') | bitsOf(low, high, '\r')};
}

struct WideScan {
    std::size_t* commas;
    std::size_t stored, capacity;
    std::size_t found = 0;
    std::size_t quotesOrReturns = 0;
};

// Takes the commas of a block that stands for the line from offset `base`. False when there are more
// commas than the capacity.
LOG2SCENARIO_AVX2_INLINE bool takeBlock(WideScan& scan, BlockBits bits, std::size_t base) {
    scan.quotesOrReturns += static_cast<std::size_t>(_mm_popcnt_u64(bits.quotesOrReturns));
    std::uint64_t mask = bits.commas;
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
    WideScan scan{commas, stored, capacity};
    const std::size_t whole = line.size() & ~std::size_t{63};
    for (std::size_t i = 0; i < whole; i += 64)
        if (!takeBlock(scan, blockBits(line.data() + i), i)) return {capacity + 1, false};
    if (whole < line.size()) {
        // The rest of the line, padded with bytes that are none of those looked for.
        alignas(32) char rest[64] = {};
        std::memcpy(rest, line.data() + whole, line.size() - whole);
        if (!takeBlock(scan, blockBits(rest), whole)) return {capacity + 1, false};
    }
    return {scan.found, scan.quotesOrReturns != 0};
}

LOG2SCENARIO_AVX2 LineScan scanLineAvx2(std::string_view text, std::size_t* commas, std::size_t stored,
                                        std::size_t capacity) {
    WideScan scan{commas, stored, capacity};
    for (std::size_t i = 0; i < text.size(); i += 64) {
        BlockBits bits = blockBits(text.data() + i);
        if (text.size() - i < 64) {  // bytes past the text are padding
            const std::uint64_t inText = (std::uint64_t{1} << (text.size() - i)) - 1;
            bits = {bits.commas & inText, bits.feeds & inText, bits.quotesOrReturns & inText};
        }
        if (bits.feeds == 0) {
            if (!takeBlock(scan, bits, i)) return {std::string_view::npos, 0, {capacity + 1, false}};
            continue;
        }
        const std::uint64_t beforeFeed = _blsmsk_u64(bits.feeds) >> 1;
        if (!takeBlock(scan, {bits.commas & beforeFeed, 0, bits.quotesOrReturns & beforeFeed}, i))
            return {std::string_view::npos, 0, {capacity + 1, false}};
        const std::size_t feed = i + _tzcnt_u64(bits.feeds);
        std::size_t length = feed;
        if (length > 0 && text[length - 1] == '\r') --length, --scan.quotesOrReturns;  // the CR of a CRLF line end
        return {feed + 1, length, {scan.found, scan.quotesOrReturns != 0}};
    }
    return {std::string_view::npos, text.size(), {scan.found, scan.quotesOrReturns != 0}};
}

LineCommas findCommasSse2(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    const char* data = line.data();
    std::size_t found = 0;
    std::size_t i = 0;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    __m128i quotesOrReturns = _mm_setzero_si128();
    for (; i + 16 <= line.size(); i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        quotesOrReturns = _mm_or_si128(
            quotesOrReturns, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, carriageReturn)));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
        while (mask != 0) {
            if (found == capacity) return {capacity + 1, false};
            if (found < stored) commas[found] = i + static_cast<std::size_t>(__builtin_ctz(mask));
            ++found;
            mask &= mask - 1;
        }
    }
    return scanRest(line, i, {found, _mm_movemask_epi8(quotesOrReturns) != 0}, commas, stored, capacity);
}

#undef LOG2SCENARIO_AVX2_INLINE
#undef LOG2SCENARIO_AVX2
#endif

LineCommas findCommasScalar(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    return scanRest(line, 0, {}, commas, stored, capacity);
}

#if LOG2SCENARIO_X86
bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

LineScan scanLineNarrow(std::string_view text, std::size_t* commas, std::size_t stored, std::size_t capacity) {
    const void* feed = std::memchr(text.data(), '\n', text.size());
    if (!feed) return {std::string_view::npos, text.size(), findCommas(text, commas, stored, capacity)};
    const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
    const std::size_t length = end > 0 && text[end - 1] == '\r' ? end - 1 : end;
    return {end + 1, length, findCommas(text.substr(0, length), commas, stored, capacity)};
}

LineScan scanLine(std::string_view text, std::size_t* commas, std::size_t stored, std::size_t capacity) {
#if LOG2SCENARIO_X86
    static const bool wide = cpuHasAvx2();
    if (wide) return scanLineAvx2(text, commas, stored, capacity);
#endif
    return scanLineNarrow(text, commas, stored, capacity);
}

LineCommas findCommas(std::string_view line, std::size_t* commas, std::size_t stored, std::size_t capacity) {
#if LOG2SCENARIO_X86
    static const bool wide = cpuHasAvx2();
    return wide ? findCommasAvx2(line, commas, stored, capacity) : findCommasSse2(line, commas, stored, capacity);
#else
    return findCommasScalar(line, commas, stored, capacity);
#endif
}
