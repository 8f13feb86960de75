#include "trafficlog/padded_buffer.h"

#include <cstring>

PaddedBuffer::PaddedBuffer(std::size_t capacity)
    : bytes_(std::make_unique_for_overwrite<char[]>(capacity + kLinePadding)), capacity_(capacity) {
    clearPadding();
}

void PaddedBuffer::extend(std::size_t count) {
    size_ += count;
    clearPadding();
}

void PaddedBuffer::grow() {
    auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2 + kLinePadding);
    std::memcpy(larger.get(), bytes_.get(), size_);
    bytes_ = std::move(larger);
    capacity_ *= 2;
    clearPadding();
}

void PaddedBuffer::dropFront(std::size_t count) {
    std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
    size_ -= count;
    clearPadding();
}

void PaddedBuffer::clearPadding() { std::memset(bytes_.get() + size_, 0, kLinePadding); }
