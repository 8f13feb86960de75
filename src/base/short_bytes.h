#pragma once

// Copying, comparing and hashing the short texts of log fields without calls into the C library: most fields
// are a few bytes long, and a call costs more than the work.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace shortbytes {

inline std::uint64_t load(const char* at, std::size_t size) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, size);
    return value;
}

inline void store(char* at, std::uint64_t value, std::size_t size) { std::memcpy(at, &value, size); }

// Copies n bytes; the two halves may overlap, so nothing outside the ranges is touched.
inline void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t head = load(from, 8), tail = load(from + n - 8, 8);
        store(to, head, 8);
        store(to + n - 8, tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint64_t head = load(from, 4), tail = load(from + n - 4, 4);
        store(to, head, 4);
        store(to + n - 4, tail, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

inline bool equal(const char* a, const char* b, std::size_t n) {
    if (n > 16 && n <= 32)
        return load(a, 8) == load(b, 8) && load(a + 8, 8) == load(b + 8, 8) &&
               load(a + n - 16, 8) == load(b + n - 16, 8) && load(a + n - 8, 8) == load(b + n - 8, 8);
    if (n >= 8 && n <= 16) return load(a, 8) == load(b, 8) && load(a + n - 8, 8) == load(b + n - 8, 8);
    if (n >= 4 && n < 8) return load(a, 4) == load(b, 4) && load(a + n - 4, 4) == load(b + n - 4, 4);
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

// A cheap hash of every byte of the text, read without going past its end; 64 bits on every target. The
// short texts most fields hold take two loads; a longer one (an IPv6 address written out in full) folds
// in each word between its first and last, since such texts often differ only in the middle.
inline std::uint64_t hash(const char* p, std::size_t n) {
    std::uint64_t a = 0, b = 0;
    if (n >= 8 && n <= 16) {
        a = load(p, 8), b = load(p + n - 8, 8);
    } else if (n > 16) {
        a = load(p, 8), b = load(p + n - 8, 8);
        // Each word is added to the mix of those before it, never to them as they are, so that the same
        // change in two words does not cancel out. The last one read here may overlap b's.
        for (std::size_t i = 8; i < n - 8; i += 8) a = ((a ^ (a >> 29)) * 0xFF51AFD7ED558CCDull) ^ load(p + i, 8);
    } else if (n >= 4) {
        a = load(p, 4), b = load(p + n - 4, 4);
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8;
        b = static_cast<unsigned char>(p[n - 1]);
    }
    // A product carries differences only upwards: the shifts bring the high bits back down.
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + n);
    h = (h ^ (h >> 32)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29)) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

}  // namespace shortbytes
