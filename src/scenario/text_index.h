#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// For each distinct text, the positions (ascending) of the interfaces that carry it: an open-addressing
// table, so that a record's lookup costs one or two cache lines whatever the number of interfaces.
struct TextIndex {
    struct Slot {
        const char* data = nullptr;
        std::uint32_t size = 0;
        bool used = false;
        std::uint32_t begin = 0, end = 0;  // the range of `positions` for this text
    };
    std::vector<Slot> slots;  // a power of two in size, at most half full
    std::vector<std::uint32_t> positions;
};

// `texts[k]` is the text of interface k.
TextIndex buildTextIndex(const std::vector<std::string_view>& texts);

std::span<const std::uint32_t> lookupText(const TextIndex& index, std::string_view text);
