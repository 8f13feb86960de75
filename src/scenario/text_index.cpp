#include "scenario/text_index.h"

#include <unordered_map>

#include "short_bytes.h"

namespace {

std::size_t slotOf(const TextIndex& index, std::string_view text) {
    const std::size_t mask = index.slots.size() - 1;
    std::size_t slot = shortbytes::hash(text.data(), text.size()) & mask;
    while (index.slots[slot].used &&
           !(index.slots[slot].size == text.size() && shortbytes::equal(index.slots[slot].data, text.data(), text.size())))
        slot = (slot + 1) & mask;
    return slot;
}

}  // namespace

TextIndex buildTextIndex(const std::vector<std::string_view>& texts) {
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> groups;
    std::vector<std::string_view> order;  // first appearance, so that the layout does not depend on the map
    for (std::uint32_t k = 0; k < texts.size(); ++k) {
        auto& group = groups[texts[k]];
        if (group.empty()) order.push_back(texts[k]);
        group.push_back(k);
    }
    TextIndex index;
    std::size_t size = 16;
    while (size < 2 * order.size()) size *= 2;
    index.slots.resize(size);
    index.positions.reserve(texts.size());
    for (std::string_view text : order) {
        TextIndex::Slot& slot = index.slots[slotOf(index, text)];
        slot = {text.data(), static_cast<std::uint32_t>(text.size()), true,
                static_cast<std::uint32_t>(index.positions.size()), 0};
        const auto& group = groups[text];
        index.positions.insert(index.positions.end(), group.begin(), group.end());
        slot.end = static_cast<std::uint32_t>(index.positions.size());
    }
    return index;
}

std::span<const std::uint32_t> lookupText(const TextIndex& index, std::string_view text) {
    const TextIndex::Slot& slot = index.slots[slotOf(index, text)];
    if (!slot.used) return {};
    return {index.positions.data() + slot.begin, slot.end - slot.begin};
}
