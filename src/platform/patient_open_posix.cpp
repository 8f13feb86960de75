// The POSIX side of opening a log that may be a FIFO no program writes to yet.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace platform {

std::expected<File, Error> openForReadingPatiently(std::string_view path, WaitNotice notice) {
    std::string name(path);
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return openForReading(path);
    // Opened without waiting, then polled: data, or a writer that came and went, makes it readable; a
    // FIFO no program has opened to write is not (Linux tells a hang-up only after a writer has been).
    int handle;
    do handle = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return std::unexpected(fileError("open", path, static_cast<std::uint32_t>(errno)));
    File file{handle, std::move(name)};
    pollfd wanted{handle, POLLIN, 0};
    int ready;
    do ready = ::poll(&wanted, 1, 1000);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        if (notice.tell) notice.tell(notice.context);
        do ready = ::poll(&wanted, 1, -1);
        while (ready < 0 && errno == EINTR);
    }
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(fileError("open", path, static_cast<std::uint32_t>(errno)));
    return file;
}

}  // namespace platform
