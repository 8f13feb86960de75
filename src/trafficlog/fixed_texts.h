#pragma once

#include <functional>
#include <string_view>

// Values that the normalisation writes into records. Records refer to these very objects instead of
// copying them, so a record that must outlive its line's note buffer can tell them apart by address.
namespace fixed {

inline constexpr char kStorage[] = "TRAFFIC\0pass\0drop\0undefined\0icmp\0tcp\0udp\0 ,";

inline constexpr std::string_view traffic{kStorage + 0, 7};
inline constexpr std::string_view pass{kStorage + 8, 4};
inline constexpr std::string_view drop{kStorage + 13, 4};
inline constexpr std::string_view undefined{kStorage + 18, 9};
inline constexpr std::string_view icmp{kStorage + 28, 4};
inline constexpr std::string_view tcp{kStorage + 33, 3};
inline constexpr std::string_view udp{kStorage + 37, 3};
inline constexpr std::string_view bareDescription{kStorage + 41, 2};

// std::less orders any two pointers, also those into different objects, where `<` is unspecified.
inline bool isFixed(std::string_view text) {
    constexpr std::less<const char*> before;
    return !before(text.data(), kStorage) && before(text.data(), kStorage + sizeof kStorage);
}

}  // namespace fixed
