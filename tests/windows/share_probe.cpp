// Checks that a log stays open to other programs while a run reads it. Two parts, one program:
//   share_probe hold LOG   opens LOG as a run with four workers does (the log, then a handle of its own
//                          for each worker), prints "holding", waits for a line on standard input, then
//                          reads the whole file through every handle and prints "read N" for each.
//   share_probe read LOG   opens LOG as a program that only reads and lets others only read (the most a
//                          copying or viewing program asks), prints "holding", reads it all and prints
//                          "read N", then waits for a line on standard input before it lets go.
// Status 1 with "failed: STEP (CODE)" when a step fails.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

int failed(const std::string& step) {
    platform::writeStdout("failed: " + step + "\n");
    return 1;
}

// The bytes of the file through `file`, from its start; -1 when a read fails.
long long bytesThrough(const platform::File& file) {
    std::vector<char> buffer(1 << 16);
    long long total = 0;
    for (;;) {
        auto got = platform::readSomeAt(file, static_cast<std::uint64_t>(total), buffer.data(), buffer.size());
        if (!got) return -1;
        if (*got == 0) return total;
        total += static_cast<long long>(*got);
    }
}

void waitForALine() {
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
}

int hold(const char* path) {
    std::vector<platform::File> handles;
    auto log = platform::openForReading(path);
    if (!log) return failed(log.error().text);
    for (int worker = 0; worker < 4; ++worker) {
        auto own = platform::reopenForReading(*log);
        if (!own) return failed(own.error().text);
        if (!*own) return failed("no handle of its own");
        handles.push_back(std::move(**own));
    }
    handles.push_back(std::move(*log));
    platform::writeStdout("holding\n");
    waitForALine();
    for (const auto& handle : handles) platform::writeStdout("read " + std::to_string(bytesThrough(handle)) + "\n");
    return 0;
}

int readSharingOnlyReading(const char* path) {
    HANDLE file =
        ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed("open (" + std::to_string(::GetLastError()) + ")");
    platform::writeStdout("holding\n");
    char buffer[1 << 16];
    long long total = 0;
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
    platform::writeStdout("read " + std::to_string(total) + "\n");
    waitForALine();
    ::CloseHandle(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    if (mode == "hold") return hold(argv[2]);
    if (mode == "read") return readSharingOnlyReading(argv[2]);
    return 2;
}
