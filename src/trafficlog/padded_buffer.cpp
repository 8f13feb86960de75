#include "trafficlog/padded_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The bytes come from the aligned form of operator new, and start on a cache line. The fuzz targets
// take the plain forms of megabyte blocks away from AddressSanitizer for speed (fuzz/large_blocks.cpp)
// and leave this one to it, so that a read past the padding of a block is seen there.
constexpr std::align_val_t kAlignment{64};

char* allocateBytes(std::size_t count) { return static_cast<char*>(::operator new[](count, kAlignment)); }

}  // namespace

void PaddedBuffer::Release::operator()(char* bytes) const noexcept { ::operator delete[](bytes, kAlignment); }

PaddedBuffer::PaddedBuffer(std::size_t capacity)
    : bytes_(allocateBytes(capacity + kLinePadding)), capacity_(capacity) {
    clearPadding();
}

void PaddedBuffer::extend(std::size_t count) {
    size_ += count;
    clearPadding();
}

void PaddedBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    capacity = std::max(capacity, 2 * capacity_);
    std::unique_ptr<char[], Release> larger(allocateBytes(capacity + kLinePadding));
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
