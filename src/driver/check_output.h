#pragma once

// What a check (--check) prints on standard output: every malformed line and every suspect line, in file
// order, as the blocks are passed on, gathered in a buffer as the scenario file's rows are; then the
// log's summary and the configuration's, or the configuration's fault. With --json each listed line is
// one JSON object on a line of its own, and the last line is the check's outcome.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "deviceconfig/device_config.h"
#include "driver/last_lines.h"
#include "scenario/conversion.h"

struct CheckListing {
    LineLayout layout = LineLayout::SixtyFiveFields;
    bool json = false;
    std::string pending;  // written once it holds a buffer's worth, and at the end
    // A log of empty lines gives one fault over and over: its cause is made once.
    LineFault lastFault;
    std::string lastCause;
    bool causeMade = false;
};

// Lets the conversion give the check its listed lines.
void listInto(CheckListing& listing, ConversionInput& input);

// Writes what is still buffered.
void flushListing(CheckListing& listing);

// The files as the command line named them, and how long the check took.
struct CheckedFiles {
    std::string_view logPath, configPath;
    double seconds = 0;
    std::span<const std::string> ignoredWords = {};
};

// The closing lines of a check whose log was read to its end; gives the exit status: 0 when no line is
// malformed and the configuration can be used, else 1. Suspect lines do not change it.
int endCheck(const CheckListing& listing, const CheckedFiles& files, const ConversionTotals& totals,
             const std::expected<LoadedConfig, ConfigFault>& config, LastLines& lines);
