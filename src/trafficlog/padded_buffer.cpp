#include "trafficlog/padded_buffer.h"

#include <algorithm>
#include <cstring>

PaddedBuffer::PaddedBuffer(std::size_t capacity)
    : bytes_(std::make_unique_for_overwrite<char[]>(capacity + kLinePadding)), capacity_(capacity) {
    clearPadding();
}

void PaddedBuffer::extend(std::size_t count) {
    size_ += count;
    clearPadding();
}

void PaddedBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    capacity = std::max(capacity, 2 * capacity_);
    auto larger = std::make_unique_for_overwrite<char[]>(capacity + kLinePadding);
    std::memcpy(larger.get(), bytes_.get(), size_ + kLinePadding);
    bytes_ = std::move(larger);
    capacity_ = capacity;
}

void PaddedBuffer::assign(std::string_view text) {
    size_ = 0;
    reserve(text.size());
    std::memcpy(bytes_.get(), text.data(), text.size());
    extend(text.size());
}

void PaddedBuffer::truncate(std::size_t size) {
    size_ = std::min(size, size_);
    clearPadding();
}

void PaddedBuffer::clearPadding() { std::memset(bytes_.get() + size_, 0, kLinePadding); }
