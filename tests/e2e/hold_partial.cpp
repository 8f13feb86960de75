// Plays another program that tries to open a run's fresh scenario file for a while without sharing its
// removal, as virus scanners, indexers and sync clients do. Windows only.
//   hold_partial PIPE LOG HOLD_MS
// It makes the named pipe PIPE, prints "ready" and waits for the run to open the pipe as its
// log. Once the scenario file's temporary file exists in the current folder it opens that file without
// FILE_SHARE_DELETE and prints "holding NAME", or "refused NAME" when the system refuses it, gives the run
// the bytes of LOG through the pipe, holds the file for HOLD_MS milliseconds more, lets go and prints
// "released". Status 1 when a step fails.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

int failed(const char* step) {
    platform::writeStdout("failed: " + std::string(step) + " (" + std::to_string(::GetLastError()) + ")\n");
    return 1;
}

// The name of the scenario file's temporary file, once it exists; empty after 30 seconds without it.
std::string waitForPartial() {
    for (int waited = 0; waited < 3000; ++waited) {
        WIN32_FIND_DATAA found;
        HANDLE search = ::FindFirstFileA("CALDERONIX_Scenario_*.partial", &found);
        if (search != INVALID_HANDLE_VALUE) {
            ::FindClose(search);
            return found.cFileName;
        }
        ::Sleep(10);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto log = platform::readWholeFile(argv[2]);
    if (!log) return failed("reading the log");
    const DWORD holdFor = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));

    HANDLE pipe =
        ::CreateNamedPipeA(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return failed("making the pipe");
    platform::writeStdout("ready\n");
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return failed("connecting");

    const std::string partial = waitForPartial();
    if (partial.empty()) return failed("waiting for the temporary file");
    HANDLE held = ::CreateFileA(partial.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    platform::writeStdout((held == INVALID_HANDLE_VALUE ? "refused " : "holding ") + partial + "\n");

    DWORD written = 0;
    if (!::WriteFile(pipe, log->data(), static_cast<DWORD>(log->size()), &written, nullptr) || written != log->size())
        return failed("writing the log");
    ::FlushFileBuffers(pipe);  // returns once the run has read it all
    ::CloseHandle(pipe);

    ::Sleep(holdFor);
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    platform::writeStdout("released\n");
    return 0;
}
