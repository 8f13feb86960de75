// Plays Task Manager's "End task" and taskkill /f on a run: TerminateProcess, which no program can catch.
// Windows only.
//   end_run PIPE LOG BYTES PROGRAM
// Makes the named pipe PIPE and starts PROGRAM -f PIPE in the current folder. Once both of the run's
// temporary files exist it gives the run the first BYTES bytes of LOG through the pipe, waits until the
// run has read them, ends the run with TerminateProcess and, once the run has ended, prints "ended".
// Status 1 when a step fails.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

int failed(const char* step) {
    platform::writeStdout("failed: " + std::string(step) + " (" + std::to_string(::GetLastError()) + ")\n");
    return 1;
}

bool exists(const char* pattern) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
}

// Whether both temporary files exist within 30 seconds.
bool waitForOutputs() {
    for (int waited = 0; waited < 3000; ++waited) {
        if (exists("CALDERONIX_Scenario_*.partial") && exists("result_*.partial")) return true;
        ::Sleep(10);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    auto log = platform::readWholeFile(argv[2]);
    if (!log) return failed("reading the log");
    const std::size_t bytes = std::min<std::size_t>(std::strtoull(argv[3], nullptr, 10), log->size());

    HANDLE pipe =
        ::CreateNamedPipeA(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return failed("making the pipe");
    std::string command = "\"" + std::string(argv[4]) + "\" -f " + argv[1];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &run))
        return failed("starting the run");
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return failed("connecting");
    if (!waitForOutputs()) return failed("waiting for the temporary files");

    DWORD written = 0;
    if (bytes > 0 && (!::WriteFile(pipe, log->data(), static_cast<DWORD>(bytes), &written, nullptr) || written != bytes))
        return failed("writing the log");
    ::FlushFileBuffers(pipe);  // returns once the run has read it all

    if (!::TerminateProcess(run.hProcess, 9)) return failed("ending the run");
    ::WaitForSingleObject(run.hProcess, INFINITE);
    ::CloseHandle(run.hThread);
    ::CloseHandle(run.hProcess);
    ::CloseHandle(pipe);
    platform::writeStdout("ended\n");
    return 0;
}
