#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// One log line under construction: fields are appended with their comma, and the count is
// kept so that a generator bug can never slip a line of the wrong width into the log.
struct LineBuilder {
    std::string text;
    int fields = 0;

    void clear() {
        text.clear();
        fields = 0;
    }
    void field(std::string_view value) {
        text.append(value);
        text.push_back(',');
        ++fields;
    }
    void number(std::uint64_t value) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        field(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    void empties(int count) {
        for (int i = 0; i < count; ++i) field("");
    }
    // Replaces the last comma with the line end.
    void finish(bool crlf) {
        text.pop_back();
        if (crlf) text.push_back('\r');
        text.push_back('\n');
    }
};

// Collects lines in a large block so that the file is written in few, big writes.
struct BlockWriter {
    std::FILE* file = nullptr;
    std::string block;
    std::uint64_t written = 0;  // bytes handed over so far, the buffered ones included
    bool failed = false;

    void put(std::string_view bytes) {
        block.append(bytes);
        written += bytes.size();
        if (block.size() >= (std::size_t{8} << 20)) flush();
    }
    void flush() {
        if (!block.empty() && std::fwrite(block.data(), 1, block.size(), file) != block.size()) failed = true;
        block.clear();
    }
};
