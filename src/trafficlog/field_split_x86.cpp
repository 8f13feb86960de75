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

// Takes the commas of 64 bytes of the line, from its offset `base`. False when there are more
// commas than the capacity.
LOG2SCENARIO_AVX2_INLINE bool takeCommasOf64Bytes(WideScan& scan, BlockBits bits, std::size_t base) {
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
        if (!takeCommasOf64Bytes(scan, blockBits(line.data() + i), i)) return {capacity + 1, false};
    if (whole < line.size()) {
        // The rest of the line, padded with bytes that are none of those looked for.
        alignas(32) char rest[64] = {};
        std::memcpy(rest, line.data() + whole, line.size() - whole);
        if (!takeCommasOf64Bytes(scan, blockBits(rest), whole)) return {capacity + 1, false};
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
            if (!takeCommasOf64Bytes(scan, bits, i)) return {std::string_view::npos, 0, {capacity + 1, false}};
            continue;
        }
        const std::uint64_t beforeFeed = _blsmsk_u64(bits.feeds) >> 1;
        if (!takeCommasOf64Bytes(scan, {bits.commas & beforeFeed, 0, bits.quotesOrReturns & beforeFeed}, i))
            return {std::string_view::npos, 0, {capacity + 1, false}};
        const std::size_t feed = i + _tzcnt_u64(bits.feeds);
        const std::size_t length = lineLengthBefore(text, feed);
        scan.quotesOrReturns -= feed - length;  // the carriage return of a CRLF line end is no part of the line
        return {feed + 1, length, {scan.found, scan.quotesOrReturns != 0}};
    }
    return {std::string_view::npos, text.size(), {scan.found, scan.quotesOrReturns != 0}};
}


// The bits of a 64-byte block that a split with quoted fields looks at.
struct FieldBits {
    std::uint64_t commas, feeds, quotes, returns;
};

LOG2SCENARIO_AVX2_INLINE FieldBits fieldBits(const char* block) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    return {bitsOf(low, high, ','), bitsOf(low, high, '\n'), bitsOf(low, high, '"'), bitsOf(low, high, '\r')};
}

// Takes commas of a block that stands for the line from offset `base` between two quotes (or the block's
// edges): all of them separate, or, inside a field's quotes, none does.
LOG2SCENARIO_AVX2_INLINE void takeCommaRun(QuoteState& state, FieldCommas& found, std::size_t* commas,
                                           std::size_t stored, std::uint64_t commaBits, std::size_t base) {
    if (state.phase == QuoteState::Quoted || commaBits == 0) return;
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(commaBits));
    state.phase = QuoteState::Plain;
    state.fieldStart = base + 64 - static_cast<std::size_t>(__builtin_clzll(commaBits));
    if (found.count < stored) {
        // As takeCommasOf64Bytes: whole groups of eight, never more than kCommaSlack past `stored`.
        const std::size_t extract = std::min(count, stored - found.count);
        std::size_t* at = commas + found.count;
        for (std::size_t k = 0; k < extract; k += 8) {
            for (std::size_t j = 0; j < 8; ++j) {
                at[k + j] = base + _tzcnt_u64(commaBits);
                commaBits = _blsr_u64(commaBits);
            }
        }
    }
    found.count += count;
}

// Splits a block that stands for the line from offset `base`: the quotes one by one, the commas between
// them in runs. A block without quotes, which is most of them, is one run.
LOG2SCENARIO_AVX2_INLINE void takeFieldBlock(QuoteState& state, FieldCommas& found, std::size_t* commas,
                                             std::size_t stored, std::uint64_t commaBits, std::uint64_t quoteBits,
                                             std::size_t base) {
    std::uint64_t after = ~std::uint64_t{0};  // the bits past the last quote taken
    for (; quoteBits != 0; quoteBits = _blsr_u64(quoteBits)) {
        const std::uint64_t quote = quoteBits & (~quoteBits + 1);
        takeCommaRun(state, found, commas, stored, commaBits & after & (quote - 1), base);
        takeQuote(state, base + _tzcnt_u64(quoteBits), found);
        after = ~((quote << 1) - 1);
    }
    takeCommaRun(state, found, commas, stored, commaBits & after, base);
}

LOG2SCENARIO_AVX2 FieldCommas findFieldCommasAvx2(std::string_view line, std::size_t* commas, std::size_t stored) {
    QuoteState state;
    FieldCommas found;
    std::uint64_t quotesOrReturns = 0;
    for (std::size_t i = 0; i < line.size(); i += 64) {
        FieldBits bits;
        if (line.size() - i >= 64) {
            bits = fieldBits(line.data() + i);
        } else {
            alignas(32) char rest[64] = {};  // the rest of the line, padded with bytes that are none of those looked for
            std::memcpy(rest, line.data() + i, line.size() - i);
            bits = fieldBits(rest);
        }
        quotesOrReturns |= bits.quotes | bits.returns;
        takeFieldBlock(state, found, commas, stored, bits.commas, bits.quotes, i);
    }
    found.quoteOrReturn = quotesOrReturns != 0;
    return endFields(state, found);
}

// One pass for the line feed and the split of the line before it; reads up to kLinePadding bytes past the text.
LOG2SCENARIO_AVX2 FieldScan scanFieldLineAvx2(std::string_view text, std::size_t* commas, std::size_t stored) {
    QuoteState state;
    FieldCommas found;
    std::size_t returns = 0;
    for (std::size_t i = 0; i < text.size(); i += 64) {
        const FieldBits bits = fieldBits(text.data() + i);
        std::uint64_t inText = ~std::uint64_t{0};
        if (text.size() - i < 64) inText = (std::uint64_t{1} << (text.size() - i)) - 1;  // the rest is padding
        const std::uint64_t feeds = bits.feeds & inText;
        const std::uint64_t inLine = feeds != 0 ? _blsmsk_u64(feeds) >> 1 : inText;
        found.quoteOrReturn |= (bits.quotes & inLine) != 0;
        returns += static_cast<std::size_t>(_mm_popcnt_u64(bits.returns & inLine));
        takeFieldBlock(state, found, commas, stored, bits.commas & inLine, bits.quotes & inLine, i);
        if (feeds != 0) {
            const std::size_t feed = i + _tzcnt_u64(feeds);
            const std::size_t length = lineLengthBefore(text, feed);
            returns -= feed - length;  // the carriage return of a CRLF line end is no part of the line
            found.quoteOrReturn |= returns != 0;
            return {feed + 1, length, endFields(state, found)};
        }
    }
    found.quoteOrReturn |= returns != 0;
    return {std::string_view::npos, text.size(), endFields(state, found)};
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

// As takeFieldBlock, for the 16-byte blocks of SSE2.
void takeFieldBlockSse2(QuoteState& state, FieldCommas& found, std::size_t* commas, std::size_t stored,
                        std::uint32_t commaBits, std::uint32_t quoteBits, std::size_t base) {
    if (quoteBits == 0) {
        if (state.phase == QuoteState::Quoted || commaBits == 0) return;
        state.phase = QuoteState::Plain;
        state.fieldStart = base + 32 - static_cast<std::size_t>(__builtin_clz(commaBits));
        for (; commaBits != 0; commaBits &= commaBits - 1) {
            if (found.count < stored) commas[found.count] = base + static_cast<std::size_t>(__builtin_ctz(commaBits));
            ++found.count;
        }
        return;
    }
    for (std::uint32_t events = commaBits | quoteBits; events != 0; events &= events - 1) {
        const auto at = static_cast<std::size_t>(__builtin_ctz(events));
        if ((quoteBits >> at) & 1)
            takeQuote(state, base + at, found);
        else
            takeComma(state, base + at, found, commas, stored);
    }
}

FieldCommas findFieldCommasSse2(std::string_view line, std::size_t* commas, std::size_t stored) {
    const char* data = line.data();
    QuoteState state;
    FieldCommas found;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    std::uint32_t quotesOrReturns = 0;
    std::size_t i = 0;
    for (; i + 16 <= line.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto quoteBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
        quotesOrReturns |= quoteBits | static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, carriageReturn)));
        const auto commaBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
        takeFieldBlockSse2(state, found, commas, stored, commaBits, quoteBits, i);
    }
    found.quoteOrReturn = quotesOrReturns != 0;
    return endFields(state, splitFieldsFrom(line, i, state, found, commas, stored));
}

bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

}  // namespace

std::vector<ScanVariant> runnableX86ScanVariants() {
    std::vector<ScanVariant> variants;
    if (cpuHasAvx2()) variants.push_back({"avx2", findCommasAvx2, scanLineAvx2, findFieldCommasAvx2, scanFieldLineAvx2});
    variants.push_back({"sse2", findCommasSse2, searchThenCount<findCommasSse2>, findFieldCommasSse2,
                        searchThenSplit<findFieldCommasSse2>});
    return variants;
}

#endif
