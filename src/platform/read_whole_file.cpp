/*
 * Reads a whole file into a string, failing with the file-too-large error as soon as the bytes
 * read pass mostBytes, or at once where a regular file's size already does (a pipe gives no size).
 */
#include "platform/platform.h"

namespace platform {

std::expected<std::string, Error> readWholeFile(std::string_view path, std::uint64_t mostBytes, WaitNotice notice) {
    auto file = openForReadingPatiently(path, notice);
    if (!file) return std::unexpected(file.error());
    const auto tooLarge = [&] { return std::unexpected(fileError("read", path, fileTooLargeCode())); };
    if (const auto size = regularFileSizeOf(*file); size && *size > mostBytes) return tooLarge();
    std::string content;
    std::size_t used = 0;
    for (;;) {
        // Keeps at least 64 KiB free for each read. From empty the buffer grows to 65536; once
        // 65536 bytes are used, it grows to 196608.
        if (content.size() - used < 65536) content.resize(content.size() * 2 + 65536);
        auto got = readSome(*file, content.data() + used, content.size() - used);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        used += *got;
        if (used > mostBytes) return tooLarge();
    }
    content.resize(used);
    return content;
}

}  // namespace platform
