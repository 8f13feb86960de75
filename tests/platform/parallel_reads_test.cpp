#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_files.h"

namespace {

// Bytes that differ from one position to the next over a long stretch: a read from the wrong offset, or
// one that got another thread's bytes, shows.
std::string numberedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Each thread reads every `threads`-th piece of the file through a handle of its own (where the system
// needs one; else through the one handle), pieces of several sizes so that they never line up with each
// other or with pages, and puts them where they belong.
TEST(ParallelReads, EveryThreadThroughItsOwnHandleGetsExactlyItsBytes) {
    TempDir dir;
    const std::string expected = numberedBytes(3 * 1024 * 1024 + 77);
    const std::string path = dir.write("log.csv", expected);
    auto shared = platform::openForReading(path);
    ASSERT_TRUE(shared.has_value()) << shared.error().text;

    constexpr std::size_t threads = 4;
    std::vector<platform::File> own;
    for (std::size_t i = 0; i < threads; ++i) {
        auto handle = platform::reopenForReading(*shared);
        ASSERT_TRUE(handle.has_value()) << handle.error().text;
        if (!*handle) break;  // the system reads through one handle at once
        own.push_back(std::move(**handle));
    }
    ASSERT_TRUE(own.empty() || own.size() == threads);
    if (!own.empty()) shared = platform::File{};  // handles of their own outlive the one they came from
    auto through = [&](std::size_t t) -> const platform::File& { return own.empty() ? *shared : own[t]; };

    const std::size_t pieceSizes[] = {4096, 65536 + 3, 1, 250000};
    std::string seen(expected.size(), '\0');
    std::vector<std::string> failures(threads);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            std::size_t offset = 0;
            for (std::size_t piece = 0; offset < expected.size(); ++piece) {
                const std::size_t size = std::min(pieceSizes[piece % std::size(pieceSizes)], expected.size() - offset);
                if (piece % threads == t) {
                    for (std::size_t done = 0; done < size;) {
                        auto got =
                            platform::readSomeAt(through(t), offset + done, seen.data() + offset + done, size - done);
                        if (!got || *got == 0) {
                            failures[t] = got ? "end of file early" : got.error().text;
                            return;
                        }
                        done += *got;
                    }
                }
                offset += size;
            }
            // At and past the end: nothing.
            auto past = platform::readSomeAt(through(t), expected.size(), seen.data(), 1);
            if (!past || *past != 0) failures[t] = "a read at the end gave bytes or failed";
        });
    }
    for (auto& reader : readers) reader.join();
    for (std::size_t t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_TRUE(seen == expected) << "the bytes read differ from the file's";
}

}  // namespace
