#pragma once

// Reads a log's records the way a worker sees them, block by block on one thread, and keeps copies of them.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "test_files.h"
#include "trafficlog/block_lines.h"
#include "trafficlog/log_source.h"

struct OwnedRecord {
    std::array<std::string, kScenarioLineFieldCount> fields;
    bool quoteOrReturn = true;

    ScenarioLine view() const {
        ScenarioLine line;
        for (std::size_t i = 0; i < fields.size(); ++i) line.*kScenarioLineFields[i].member = fields[i];
        line.quoteOrReturn = quoteOrReturn;
        return line;
    }
    std::string_view field(std::string_view ScenarioLine::*member) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (kScenarioLineFields[i].member == member) return fields[i];
        return {};
    }
};

struct ReadRecords {
    std::vector<OwnedRecord> records;
    std::optional<std::uint64_t> malformedAt;  // where the first malformed line begins in the log
    BlockLines counted;                        // of every block up to the malformed line
    std::vector<PassedOverLine> passedOver;    // with their offsets in the log and lines numbered in it
};

inline ReadRecords readRecords(std::string_view content, std::size_t blockBytes = std::size_t{1} << 20,
                               const LineRules& rules = {}) {
    TempDir dir;
    auto log = openLogSource(dir.write("log", content));
    ReadRecords read;
    if (!log) return read;
    BlockSource source;
    source.log = log->get();
    source.blockBytes = blockBytes;
    source.longLinesWhole = rules.layout == LineLayout::AnyLayout || rules.passOverMalformed;  // as the conversion reads
    PaddedBuffer buffer;
    std::string scratch;
    while (auto block = readNextBlock(source, buffer)) {
        const BlockLines lines = judgeBlockLines(*block, scratch, [&](const ScenarioLine& record) {
            OwnedRecord& owned = read.records.emplace_back();
            for (std::size_t i = 0; i < owned.fields.size(); ++i)
                owned.fields[i] = record.*kScenarioLineFields[i].member;
            owned.quoteOrReturn = record.quoteOrReturn;
        }, rules);
        for (PassedOverLine passed : lines.passedOver) {
            passed.line += read.counted.lines;
            read.passedOver.push_back(passed);
        }
        read.counted.lines += lines.lines;
        read.counted.comments += lines.comments;
        read.counted.otherTypes += lines.otherTypes;
        read.counted.records += lines.records;
        read.counted.recordsWithMoreFields += lines.recordsWithMoreFields;
        read.counted.recordsWithFewerFields += lines.recordsWithFewerFields;
        read.counted.recordsWithQuotedFields += lines.recordsWithQuotedFields;
        if (lines.malformedAt) {
            read.malformedAt = block->offset + *lines.malformedAt;
            break;
        }
    }
    return read;
}
