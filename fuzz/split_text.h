#pragma once

// Cuts a text at every separator, keeping empty parts: the fields of a line, or several texts in one
// fuzz input separated by NUL bytes.

#include <string_view>
#include <vector>

inline std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t cut = text.find(separator);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return parts;
        text.remove_prefix(cut + 1);
    }
}
