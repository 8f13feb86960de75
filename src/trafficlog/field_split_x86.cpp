// The x86-64 variants of the scan: SSE2, which every x86-64 processor has, and AVX2 with POPCNT and BMI1,
// which the processor is asked for before use.

#include "trafficlog/scan_variants.h"

#if LOG2SCENARIO_X86_SCANS

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// One pass for the line feed and the commas before it; reads up to kLinePadding bytes past the text.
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
        const std::size_t length = lineLengthBefore(text, feed);
        scan.quotesOrReturns -= feed - length;  // the carriage return of a CRLF line end is no part of the line
        return {feed + 1, length, {scan.found, scan.quotesOrReturns != 0}};
    }
    return {std::string_view::npos, text.size(), {scan.found, scan.quotesOrReturns != 0}};
}

#undef LOG2SCENARIO_AVX2_INLINE
#undef LOG2SCENARIO_AVX2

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
    return countCommasFrom(line, i, {found, _mm_movemask_epi8(quotesOrReturns) != 0}, commas, stored, capacity);
}

bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

}  // namespace

std::vector<ScanVariant> runnableX86ScanVariants() {
    std::vector<ScanVariant> variants;
    if (cpuHasAvx2()) variants.push_back({"avx2", findCommasAvx2, scanLineAvx2});
    variants.push_back({"sse2", findCommasSse2, searchThenCount<findCommasSse2>});
    return variants;
}

#endif
