#pragma once

#include <cstddef>
#include <cstdint>

// A small, fast generator whose sequence depends only on the seed, so that the same
// parameters give the same log on every machine and compiler (splitmix64).
struct Rng {
    std::uint64_t state;

    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // 0 <= result < n; the bias of the modulo is far below anything a benchmark notices.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

    // A position in a container of n elements, on every target.
    std::size_t index(std::size_t n) { return static_cast<std::size_t>(below(n)); }

    // True in about `perTenThousand` of 10000 calls.
    bool chance(std::uint64_t perTenThousand) { return below(10000) < perTenThousand; }

    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
};
