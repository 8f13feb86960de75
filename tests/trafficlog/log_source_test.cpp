// The log as a source of bytes: a file as it is, or gzip unpacked member after member, read in order or
// (a plain file) at any offset from several threads; gzip cut short or damaged is a read error after
// the bytes before it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gzip_pack.h"
#include "test_files.h"
#include "trafficlog/log_source.h"

namespace {

// Everything readNext gives, `capacity` bytes at a time at most, and the error it ends with.
struct ReadOut {
    std::string bytes;
    std::optional<std::string> error;
};

ReadOut readAllNext(LogSource& source, std::size_t capacity) {
    ReadOut out;
    std::string buffer(capacity, '\0');
    for (;;) {
        auto got = readNext(source, buffer.data(), capacity);
        if (!got) {
            out.error = got.error().text;
            return out;
        }
        if (*got == 0) return out;
        EXPECT_LE(*got, capacity);
        out.bytes.append(buffer.data(), *got);
    }
}

std::unique_ptr<LogSource> opened(const std::string& path) {
    auto source = openLogSource(path);
    EXPECT_TRUE(source) << (source ? "" : source.error().text);
    return source ? std::move(*source) : nullptr;
}

// A log of some lines, with CRLF ends, long enough for several reads.
std::string sampleLog() {
    std::string log;
    for (int n = 0; n < 400; ++n) log += "##,line " + std::to_string(n) + (n % 3 ? "\r\n" : "\n");
    return log;
}

TEST(LogSource, GzipFormsGiveTheUnpackedBytes) {
    const std::string log = sampleLog();
    const std::size_t crlf = log.find("\r\n", log.size() / 2) + 1;  // between the CR and the LF
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"plain", log},
        {"one member", gzipMember(log)},
        {"a name and a comment in the header", gzipMember(log, {"traffic.log", "from fw-a"})},
        {"members cut inside a line and at a line feed", gzipMembers(log, {5, log.find('\n', 100) + 1})},
        {"a member ends with the CR, the next begins with the LF", gzipMembers(log, {crlf})},
        {"an empty member first, between and last", gzipMembers(log, {0, 40, 40, log.size()})},
        {"empty plain", ""},
        {"two bytes, as many as gzip's magic lacks", "\x1f\x8b"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("log", c.file);
        const bool packed = c.file.starts_with("\x1f\x8b\x08");
        const std::string want = packed ? log : c.file;
        for (std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
            auto source = opened(path);
            EXPECT_EQ(readableAtAnyOffset(*source), !packed);
            EXPECT_EQ(source->fileSize, c.file.size());
            const ReadOut out = readAllNext(*source, capacity);
            EXPECT_EQ(out.error, std::nullopt);
            EXPECT_EQ(out.bytes, want) << capacity;
            EXPECT_EQ(source->fileBytesRead.load(), c.file.size());
        }
    }
}

TEST(LogSource, GzipCutShortAnywhereFailsAfterTheBytesBefore) {
    const std::string log = sampleLog();
    const std::string packed = gzipMember(log, {"traffic.log", ""});
    TempDir dir;
    for (std::size_t cut = 3; cut < packed.size(); cut += cut < 40 ? 1 : 97) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path = dir.write("log.gz", packed.substr(0, cut));
        auto source = opened(path);
        const ReadOut out = readAllNext(*source, 4096);
        EXPECT_EQ(out.error, "read " + path + ": unexpected end of compressed data");
        EXPECT_TRUE(log.starts_with(out.bytes));
        ASSERT_TRUE(source->packedFault);
        EXPECT_EQ(source->packedFault->kind, PackedDataFault::Kind::CutShort);
        EXPECT_EQ(source->packedFault->fileOffset, cut);
    }
    // Cut inside a second member: the first one's bytes come whole.
    const std::string two = gzipMembers(log, {100});
    const std::string path = dir.write("log.gz", two.substr(0, two.size() - 5));
    auto source = opened(path);
    const ReadOut out = readAllNext(*source, 4096);
    EXPECT_EQ(out.error, "read " + path + ": unexpected end of compressed data");
    EXPECT_TRUE(out.bytes.size() >= 100 && log.starts_with(out.bytes));
}

TEST(LogSource, GzipDamagedAnywhereFailsAfterTheBytesBefore) {
    const std::string log = sampleLog();
    const std::string packed = gzipMember(log);
    TempDir dir;
    // From the flags on (a changed magic byte makes it no gzip at all), but for the time, the extra flags
    // and the system, which nothing checks; the last eight are the trailer's checksum and length, which
    // only the check at the member's end finds.
    for (std::size_t at = 3; at < packed.size(); at += at < 20 || at + 9 > packed.size() ? 1u : 53u) {
        if (at >= 4 && at < 10) continue;
        SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(packed.size()));
        std::string damaged = packed;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
        const std::string path = dir.write("log.gz", damaged);
        auto source = opened(path);
        const ReadOut out = readAllNext(*source, 4096);
        ASSERT_TRUE(out.error);  // never a success with other bytes
        EXPECT_TRUE(*out.error == "read " + path + ": compressed data damaged" ||
                    *out.error == "read " + path + ": unexpected end of compressed data")
            << *out.error;
        ASSERT_TRUE(source->packedFault);
        EXPECT_LE(source->packedFault->fileOffset, packed.size());
        // Damage inside the deflate data may unpack to other bytes before it shows; at the latest the
        // member's checksum finds it. Damage to the trailer comes after every byte, right.
        if (at + 8 >= packed.size()) {
            EXPECT_EQ(*out.error, "read " + path + ": compressed data damaged");
            EXPECT_EQ(out.bytes, log);
        }
    }
    // Bytes after the last member that begin no member are damage too, not the end of the log.
    const std::string path = dir.write("log.gz", packed + "trailing");
    auto source = opened(path);
    const ReadOut out = readAllNext(*source, 4096);
    EXPECT_EQ(out.error, "read " + path + ": compressed data damaged");
    EXPECT_EQ(out.bytes, log);
    EXPECT_GE(source->packedFault->fileOffset, packed.size());  // where it was found: in the header read
    EXPECT_LT(source->packedFault->fileOffset, packed.size() + 8);
}

TEST(LogSource, APlainFileIsReadAtAnyOffsetByThreadsAtOnce) {
    std::string log;
    for (int n = 0; n < 20000; ++n) log += std::to_string(n * 7919 % 10007) + ",";
    TempDir dir;
    auto source = opened(dir.write("log", log));
    ASSERT_TRUE(readableAtAnyOffset(*source));
    std::vector<std::string> seen(4);
    {
        std::vector<std::thread> readers;
        for (std::size_t t = 0; t < seen.size(); ++t)
            readers.emplace_back([&, t] {
                // Each thread reads the whole file in pieces of its own size, from the back.
                const std::size_t piece = 1000 + 37 * t;
                std::string whole(log.size(), '\0');
                for (std::size_t at = (log.size() - 1) / piece * piece;; at -= piece) {
                    for (std::size_t done = 0; at + done < log.size() && done < piece;) {
                        auto got = readAt(*source, at + done, whole.data() + at + done, piece - done);
                        if (!got || *got == 0) return;
                        done += *got;
                    }
                    if (at == 0) break;
                }
                seen[t] = whole;
            });
        for (auto& reader : readers) reader.join();
    }
    for (const std::string& whole : seen) EXPECT_EQ(whole, log);
    char byte = 0;
    EXPECT_EQ(readAt(*source, log.size(), &byte, 1), std::size_t{0});
    EXPECT_EQ(source->fileBytesRead.load(), 3 + seen.size() * log.size());  // the three that told the format
}

TEST(LogSource, OpenAndReadErrorsNameTheLogAsGiven) {
    TempDir dir;
    const std::string missing = (dir.path / "missing.gz").string();
    auto source = openLogSource(missing);
    ASSERT_FALSE(source);
    EXPECT_TRUE(source.error().text.starts_with("open " + missing + ": ")) << source.error().text;
#ifndef _WIN32
    // A folder opens, and its first read fails.
    auto folder = openLogSource(dir.path.string());
    ASSERT_TRUE(folder);
    EXPECT_FALSE((*folder)->fileSize);
    EXPECT_FALSE(readableAtAnyOffset(**folder));
    const ReadOut out = readAllNext(**folder, 16);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->starts_with("read " + dir.path.string() + ": ")) << *out.error;
#endif
}

}  // namespace
