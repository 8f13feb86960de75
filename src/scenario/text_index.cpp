/*
 * Builds and queries an open-addressing table from each distinct text to the positions of the
 * interfaces that carry it. The constructor groups positions by text and lays each text into one
 * key string and its positions into one array. A slot holds offsets into both, and lookups probe
 * linearly, comparing fingerprint, size, then bytes.
 */
#include "scenario/text_index.h"

#include <unordered_map>

#include "base/short_bytes.h"

TextIndex::Probe TextIndex::probeFor(std::string_view text) {
    const std::uint64_t hash = shortbytes::hash(text.data(), text.size());
    auto fingerprint = static_cast<std::uint32_t>(hash >> 32) | 1u;  // never 0, which marks a free slot
    return {hash, fingerprint};
}

// The slot that holds `text`, or the free slot where it would go.
std::size_t TextIndex::slotOf(std::string_view text, Probe probe) const {
    // The mask works because the size is a power of two. The loop always ends because the table is
    // at most half full, so a free slot is always reached.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(probe.hash) & mask;; slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (s.fingerprint == 0) return slot;
        if (s.fingerprint == probe.fingerprint && s.size == text.size() &&
            shortbytes::equal(keys_.data() + s.key, text.data(), text.size()))
            return slot;
    }
}

TextIndex::TextIndex(const std::vector<std::string_view>& texts) {
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> groups;
    std::vector<std::string_view> order;  // first appearance, so that the layout does not depend on the map
    std::size_t keyBytes = 0;
    for (std::uint32_t k = 0; k < texts.size(); ++k) {
        auto& group = groups[texts[k]];
        if (group.empty()) {
            order.push_back(texts[k]);
            keyBytes += texts[k].size();
        }
        group.push_back(k);
    }
    std::size_t size = 16;
    while (size < 2 * order.size()) size *= 2;
    slots_.resize(size);
    keys_.reserve(keyBytes);
    positions_.reserve(texts.size());
    for (std::string_view text : order) {
        const Probe probe = probeFor(text);
        // The texts in `order` are distinct, so this is always a free slot.
        Slot& slot = slots_[slotOf(text, probe)];
        slot = {probe.fingerprint, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(keys_.size()),
                static_cast<std::uint32_t>(positions_.size()), 0};
        keys_.append(text);
        const auto& group = groups[text];
        // Each group was filled with increasing k, so a text's positions come out ascending.
        positions_.insert(positions_.end(), group.begin(), group.end());
        slot.end = static_cast<std::uint32_t>(positions_.size());
    }
}

std::span<const std::uint32_t> lookupText(const TextIndex& index, std::string_view text) {
    const TextIndex::Slot& slot = index.slots_[index.slotOf(text, TextIndex::probeFor(text))];
    if (slot.fingerprint == 0) return {};
    return {index.positions_.data() + slot.begin, slot.end - slot.begin};
}
