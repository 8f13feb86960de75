#include "platform/platform.h"

namespace platform {

std::expected<std::string, Error> readWholeFile(std::string_view path) { return readWholeFile(path, {}); }

std::expected<std::string, Error> readWholeFile(std::string_view path, WaitNotice notice) {
    auto file = openForReadingPatiently(path, notice);
    if (!file) return std::unexpected(file.error());
    std::string content;
    std::size_t used = 0;
    for (;;) {
        if (content.size() - used < 65536) content.resize(content.size() * 2 + 65536);
        auto got = readSome(*file, content.data() + used, content.size() - used);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        used += *got;
    }
    content.resize(used);
    return content;
}

}  // namespace platform
