/*
 * Answers the probe's questions with POSIX calls made directly, turning errno into text with
 * strerror. Each operation makes its call and reports the failure, or nothing when it succeeds.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "system_failure.h"

namespace {

std::string described(int code) { return std::strerror(code); }

}  // namespace

std::optional<std::string> systemFailure(const std::string& op, const std::string& path) {
    if (op == "open" || op == "read") {
        const int fd = ::open(path.c_str(), O_RDONLY);
        // A path that cannot be opened reports only an open failure; a read then reports nothing.
        if (fd < 0) return op == "open" ? std::optional(described(errno)) : std::nullopt;
        char byte;
        // One byte is enough. An empty file reads 0 bytes, which counts as success, so only a
        // negative result is a read failure.
        const int code = ::read(fd, &byte, 1) < 0 ? errno : 0;
        ::close(fd);
        return op == "read" && code != 0 ? std::optional(described(code)) : std::nullopt;
    }
    if (op == "create") {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return described(errno);
        ::close(fd);
        return std::nullopt;
    }
    if (op == "rename") {
        const char* source = "platform-probe-rename-source";
        const int fd = ::open(source, O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return "cannot make the file to rename: " + described(errno);
        ::close(fd);
        const int code = ::rename(source, path.c_str()) != 0 ? errno : 0;
        ::unlink(source);
        return code != 0 ? std::optional(described(code)) : std::nullopt;
    }
    return "no such operation: " + op;
}

std::string currentFolder() {
    char folder[PATH_MAX];
    // An unreadable current folder, or one longer than PATH_MAX, gives an empty string.
    return ::getcwd(folder, sizeof folder) != nullptr ? folder : "";
}
