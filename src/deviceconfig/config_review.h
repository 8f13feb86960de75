#pragma once

// What a person should hear about a configuration that loaded: keys that fill nothing, and values that
// load but will not do what was meant.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deviceconfig/device_config.h"

enum class ConfigNoteKind {
    UnusedKey,    // subject: the key as written (vlnaid) or its header ([[device.interfaces]]); hint: the
                  // nearest known key, or empty
    NoInterface,  // no interface at all: every row gets the default firewall values
    SameAddress,  // subject: the address two interfaces share
    SameName,     // subject: the name two interfaces share
    BlankAtEnds,  // subject: the file key (ip); hint: the value, which begins or ends with a blank
};

struct ConfigNote {
    ConfigNoteKind kind;
    std::string subject;
    std::string hint;
    int line = 0;               // where it stands; for two interfaces, the later one's value
    int earlierLine = 0;        // for two interfaces, the earlier one's value
    std::size_t earlier = 0;    // for two interfaces, the earlier one's number (from 1)
    std::size_t interface = 0;  // the interface the note is about (from 1); 0 for none or the device
};

// The edit distance of two keys, letters compared without regard to case.
std::size_t keyDistance(std::string_view a, std::string_view b);

// The known key nearest to `key`, when it is close (at most two edits, and fewer than the key's length);
// written in lower case. Empty when none is close.
std::string nearestKey(std::string_view key, std::span<const std::string_view> known);

// The notes on a loaded configuration, in this order: unused keys by line, blanks at the ends of values,
// interfaces sharing a name or an address, no interface at all.
std::vector<ConfigNote> reviewConfig(const DeviceConfig& config, const ConfigSources& sources);
