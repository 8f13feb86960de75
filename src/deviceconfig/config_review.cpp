/*
 * Turns a configuration that loaded into a list of notes for the person at the console. Keys that
 * fill nothing come first, sorted by line, each with a hint to the nearest known key. Then come
 * values beginning or ending with a blank, interfaces sharing a name or an address, and last a
 * note when there is no interface at all. keyDistance and nearestKey supply the spelling hints.
 */
#include "deviceconfig/config_review.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Folds ASCII letters only; other bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// Paths of keys inside an interface-list element carry a numbered part such as interface[2], which
// contains '['.
bool insideList(std::string_view path) { return path.find('[') != std::string_view::npos; }

// A table is named as its header would name it; inside the interface list only the key is written.
std::string asWritten(const UnusedKey& unused) {
    if (insideList(unused.path)) return unused.key;
    if (unused.kind == TomlKind::TableArray) return "[[" + unused.path + "]]";
    if (unused.kind == TomlKind::Table) return "[" + unused.path + "]";
    return unused.key;
}

// Only spaces and tabs count as blanks; an empty value is never reported.
bool blankAtEnds(std::string_view value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !value.empty() && (blank(value.front()) || blank(value.back()));
}

}  // namespace

// Levenshtein distance with a single row: after pass i, row[j] holds the distance between a's
// first i letters and b's first j. A swap of two letters costs two, e.g. "vlnaid" to "vlanid" is
// 2.
std::size_t keyDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous pass's row[j-1] before it is overwritten, for the substitution step.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string nearestKey(std::string_view key, std::span<const std::string_view> known) {
    std::string_view best;
    // Starting at 3 accepts at most two edits. The strict < keeps the earliest of equally close
    // keys. The length check refuses keys shorter than their distance, e.g. "a" against "ip" (2
    // edits).
    std::size_t bestDistance = 3;
    for (std::string_view candidate : known) {
        const std::size_t distance = keyDistance(key, candidate);
        if (distance < bestDistance && distance < key.size()) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // With no close key, best stays empty and the hint is empty.
    return lowerCase(best);
}

std::vector<ConfigNote> reviewConfig(const DeviceConfig& config, const ConfigSources& sources) {
    std::vector<ConfigNote> notes;
    // Sorting pointers with a stable sort keeps keys on the same line in file order.
    std::vector<const UnusedKey*> unused;
    for (const UnusedKey& key : sources.unused) unused.push_back(&key);
    std::ranges::stable_sort(unused, {}, [](const UnusedKey* key) { return key->place.line; });
    for (const UnusedKey* key : unused)
        notes.push_back(
            {ConfigNoteKind::UnusedKey, asWritten(*key), nearestKey(key->key, key->known), key->place.line});

    const auto& interfaces = config.device.interfaces;
    if (blankAtEnds(config.device.name))
        notes.push_back({ConfigNoteKind::BlankAtEnds, "devicename", config.device.name, sources.deviceName.line});
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        for (const InterfaceKey& key : kInterfaceKeys) {
            const std::string& value = interfaces[i].*key.field;
            if (blankAtEnds(value))
                notes.push_back({ConfigNoteKind::BlankAtEnds, std::string(key.key), value,
                                 (sources.interfaces[i].*key.source).line, 0, 0, i + 1});
        }
    }

    // Each interface against the first earlier one with the same value, names first. A file may hold a
    // hundred thousand interfaces: one lookup each.
    auto repeated = [&](ConfigNoteKind kind, std::string Interface::*value, TomlPlace InterfaceSource::*place) {
        // The map holds views into the interfaces' own strings, which stay unchanged while it
        // lives. Every later repeat is paired with the first holder, e.g. names a, b, a, a give
        // notes 3-with-1 and 4-with-1. Empty values are skipped, so unset keys never count as
        // shared.
        std::unordered_map<std::string_view, std::size_t> first;
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            const std::string& text = interfaces[i].*value;
            if (text.empty()) continue;
            const auto [it, isNew] = first.emplace(text, i);
            if (isNew) continue;
            const std::size_t j = it->second;
            notes.push_back({kind,
                             text,
                             {},
                             (sources.interfaces[i].*place).line,
                             (sources.interfaces[j].*place).line,
                             j + 1,
                             i + 1});
        }
    };
    // Names are checked before addresses, which sets the order of these notes.
    repeated(ConfigNoteKind::SameName, &Interface::name, &InterfaceSource::name);
    repeated(ConfigNoteKind::SameAddress, &Interface::address, &InterfaceSource::address);

    if (interfaces.empty()) notes.push_back({ConfigNoteKind::NoInterface, {}, {}, 0});
    return notes;
}
