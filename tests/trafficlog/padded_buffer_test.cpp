#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "trafficlog/padded_buffer.h"

namespace {

void fill(PaddedBuffer& buffer, std::string_view bytes) {
    ASSERT_GE(buffer.room().size(), bytes.size());
    std::memcpy(buffer.room().data(), bytes.data(), bytes.size());
    buffer.extend(bytes.size());
}

// The text and the cleared padding behind it, after each way the text changes.
void expectTextThenPadding(const PaddedBuffer& buffer, std::string_view text) {
    EXPECT_EQ(std::string_view(buffer.data(), buffer.size()), text);
    const char* padding = buffer.data() + buffer.size();
    EXPECT_TRUE(std::all_of(padding, padding + kLinePadding, [](char c) { return c == 0; }));
}

TEST(PaddedBuffer, KeepsThePaddingBehindTheTextCleared) {
    PaddedBuffer buffer(8);
    expectTextThenPadding(buffer, "");
    EXPECT_EQ(buffer.room().size(), 8u);

    fill(buffer, "abcdefgh");
    expectTextThenPadding(buffer, "abcdefgh");
    EXPECT_TRUE(buffer.room().empty());

    buffer.reserve(10);  // grows to twice what it had
    expectTextThenPadding(buffer, "abcdefgh");
    EXPECT_EQ(buffer.room().size(), 8u);
    std::memset(buffer.room().data(), 'x', buffer.room().size());  // a read may leave bytes behind
    fill(buffer, "ij");
    expectTextThenPadding(buffer, "abcdefghij");

    buffer.truncate(3);  // the bytes cut off must not stay visible behind the text
    expectTextThenPadding(buffer, "abc");
    EXPECT_EQ(buffer.room().size(), 13u);

    buffer.assign("a longer text than the buffer held");
    expectTextThenPadding(buffer, "a longer text than the buffer held");
    buffer.assign("");
    expectTextThenPadding(buffer, "");
}

}  // namespace
