#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "trafficlog/field_split.h"

// A text read in pieces, followed by kLinePadding bytes that scanLine may read past its end. Every change
// of the text clears the padding behind it, so a scan never meets a byte that was never set.
class PaddedBuffer {
public:
    explicit PaddedBuffer(std::size_t capacity = 0);

    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

    // Where the next piece goes: the bytes after the text, up to the capacity.
    std::span<char> room() { return {bytes_.get() + size_, capacity_ - size_}; }

    // Takes `count` bytes just written at the start of room() into the text.
    void extend(std::size_t count);

    // Makes room for a text of `capacity` bytes and keeps the text. When it grows, it at least doubles, so
    // that a text growing a little at a time is not copied each time.
    void reserve(std::size_t capacity);

    // The text becomes `text`, or its first `size` bytes.
    void assign(std::string_view text);
    void truncate(std::size_t size);

private:
    void clearPadding();

    struct Release {
        void operator()(char* bytes) const noexcept;
    };
    std::unique_ptr<char[], Release> bytes_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};
