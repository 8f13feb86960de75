#pragma once

// Several texts in one fuzz input, separated by NUL bytes.

#include <string_view>
#include <vector>

inline std::vector<std::string_view> splitAtNul(std::string_view input) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t cut = input.find('\0');
        parts.push_back(input.substr(0, cut));
        if (cut == std::string_view::npos) return parts;
        input.remove_prefix(cut + 1);
    }
}
