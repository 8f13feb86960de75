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
struct TextIndex {
    struct Slot {
        std::uint32_t fingerprint = 0;  // 0: the slot is free
        std::uint32_t size = 0;
        std::uint32_t key = 0;             // offset of the text in `keys`
        std::uint32_t begin = 0, end = 0;  // the range of `positions` for this text
    };
    std::vector<Slot> slots;  // a power of two in size, at most half full
    std::string keys;         // the distinct texts, side by side
    std::vector<std::uint32_t> positions;
};

// `texts[k]` is the text of interface k.
TextIndex buildTextIndex(const std::vector<std::string_view>& texts);

std::span<const std::uint32_t> lookupText(const TextIndex& index, std::string_view text);
