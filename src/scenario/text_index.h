#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// For each distinct text, the positions (ascending) of the interfaces that carry it: an open-addressing
// table, so that a record's lookup costs one or two cache lines whatever the number of interfaces. A
// slot keeps part of the text's hash, so that most texts that are not in the table (the usual case for
// a record's addresses) are turned away without reading any key.
class TextIndex {
public:
    // `texts[k]` is the text of interface k.
    explicit TextIndex(const std::vector<std::string_view>& texts = {});

    // The positions of the interfaces whose text is `text`, ascending; empty when there are none.
    friend std::span<const std::uint32_t> lookupText(const TextIndex& index, std::string_view text);

private:
    struct Slot {
        std::uint32_t fingerprint = 0;  // 0: the slot is free
        std::uint32_t size = 0;
        std::uint32_t key = 0;             // offset of the text in `keys`
        std::uint32_t begin = 0, end = 0;  // the range of `positions` for this text
    };
    struct Probe {
        std::uint64_t hash;
        std::uint32_t fingerprint;
    };
    static Probe probeFor(std::string_view text);
    std::size_t slotOf(std::string_view text, Probe probe) const;

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::string keys_;         // the distinct texts, side by side
    std::vector<std::uint32_t> positions_;
};
