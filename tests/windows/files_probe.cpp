// Checks what the Windows platform layer does where only a handle shows it. One check a run:
//   files_probe flush-fails         an output whose data cannot be flushed (its writing handle swapped for
//                                   one without write access) fails to finish with "write NAME: ..."
//   files_probe reopen-renamed      a log renamed, and another file put under its name, between its open
//                                   and a worker's own handle: the worker reads the log, never the other file
//   files_probe fallback-words      an error code without a text in the language asked for is told in the
//                                   program's own English words with its code, never in another language
//   files_probe limits              the limits the process sees: "processors N memory BYTES|none"
//   files_probe in-jobs PROBE       runs `PROBE limits` in a job nested in another whose memory limit is
//                                   tighter, and checks that the tighter one is seen
// The files go to a folder of the probe's own under the system's temporary folder, removed at the end.
// Prints "ok: ..." (status 0), "FAILED: ..." (status 1) or "skipped: ..." (status 77, where the system
// cannot stage the check).

#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace {

constexpr int kSkipped = 77;

int said(std::string_view verdict, const std::string& text, int status) {
    platform::writeStdout(std::string(verdict) + ": " + text + "\n");
    return status;
}
int ok(const std::string& text) { return said("ok", text, 0); }
int failed(const std::string& text) { return said("FAILED", text, 1); }
int skipped(const std::string& text) { return said("skipped", text, kSkipped); }

std::string code() { return " (" + std::to_string(::GetLastError()) + ")"; }

int flushFails(const std::string& folder) {
    platform::FileName name = platform::fileNameFor(platform::joinPath(folder, "out.partial"));
    auto made = platform::createTemporaryFile(name, platform::TemporaryForm::Named);
    if (!made || !*made) return failed("the temporary file was not made");
    platform::TemporaryFile& temporary = **made;
    if (!platform::writeAll(temporary.file, "rows\n")) return failed("the write failed");
    // What a share whose delayed write fails gives at the flush, staged with a handle that may not write.
    const HANDLE readOnly = ::ReOpenFile(reinterpret_cast<HANDLE>(temporary.file.handle), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (readOnly == INVALID_HANDLE_VALUE) return skipped("no second handle on the output" + code());
    if (::FlushFileBuffers(readOnly)) {
        ::CloseHandle(readOnly);
        return skipped("this system flushes through a handle without write access");
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(temporary.file.handle));
    temporary.file.handle = reinterpret_cast<std::intptr_t>(readOnly);
    auto finished = platform::finishTemporaryFile(temporary);
    platform::dropTemporaryFile(temporary, &name);
    if (finished) return failed("the output finished though its data could not be flushed");
    if (!finished.error().text.starts_with("write " + name.shown + ": "))
        return failed("the failure reads " + finished.error().text);
    return ok(finished.error().text);
}

bool writeFile(const std::string& path, std::string_view bytes) {
    auto made = platform::createNewFile(path, path);
    if (!made || !*made) return false;
    return platform::writeAll(**made, bytes) && platform::closeFile(**made);
}

int reopenRenamed(const std::string& folder) {
    const std::string logPath = platform::joinPath(folder, "traffic.log");
    const std::string movedPath = platform::joinPath(folder, "moved.log");
    if (!writeFile(logPath, "the log\n")) return failed("the log was not written");
    auto log = platform::openForReading(logPath);
    if (!log) return failed(log.error().text);
    if (!::MoveFileW(platform::toWide(logPath).c_str(), platform::toWide(movedPath).c_str()))
        return skipped("the open log cannot be renamed here" + code());
    if (!writeFile(logPath, "another file\n")) return failed("the other file was not written");
    auto own = platform::reopenForReading(*log);
    if (!own) return failed(own.error().text);
    const platform::File& reading = *own ? **own : *log;
    char buffer[64];
    auto got = platform::readSomeAt(reading, 0, buffer, sizeof buffer);
    if (!got) return failed(got.error().text);
    const std::string read(buffer, *got);
    if (read != "the log\n") return failed("the worker's handle reads '" + read + "'");
    return ok(*own ? "the worker's own handle reads the log" : "the worker reads through the shared handle");
}

int fallbackWords() {
    // A language no system ships messages in: what a Windows without the English language pack gives for
    // English.
    const DWORD absent = MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL);
    const std::string text = platform::describeErrorIn(ERROR_SHARING_VIOLATION, absent);
    if (text != "Used by another program (error 32)") return failed("error 32 reads '" + text + "'");
    const std::string unknown = platform::describeErrorIn(0x2000'0001, absent);
    if (unknown != "system error 536870913") return failed("an unknown code reads '" + unknown + "'");
    return ok(text + "; " + unknown);
}

std::string limitsLine() {
    const platform::ProcessLimits limits = platform::processLimits();
    return "processors " + (limits.processors ? std::to_string(*limits.processors) : std::string("none")) +
           " memory " + (limits.addressSpaceBytes ? std::to_string(*limits.addressSpaceBytes) : std::string("none"));
}

// A job of its own with a limit on the memory of all its processes; null where the system keeps none.
HANDLE jobWithMemoryLimit(std::uint64_t bytes) {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_JOB_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limits.JobMemoryLimit = static_cast<SIZE_T>(bytes);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &kept, sizeof kept, nullptr) ||
        !(kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY)) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

int inJobs(const std::string& probe) {
    constexpr std::uint64_t kOuter = std::uint64_t{96} << 20, kInner = std::uint64_t{1} << 30;
    const HANDLE outer = jobWithMemoryLimit(kOuter);
    const HANDLE inner = outer ? jobWithMemoryLimit(kInner) : nullptr;
    if (inner == nullptr) return skipped("this system keeps no memory limit of a job");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return failed("no pipe" + code());
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + platform::toWide(probe) + L"\" limits";
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                          &start, &process))
        return failed("the probe does not start" + code());
    ::CloseHandle(writeEnd);
    // The outer job first: a process already in a job that joins another makes the second nested in it.
    const bool nested = ::AssignProcessToJobObject(outer, process.hProcess) &&
                        ::AssignProcessToJobObject(inner, process.hProcess);
    if (!nested) {
        ::TerminateProcess(process.hProcess, 1);
        return skipped("this system does not nest jobs" + code());
    }
    ::ResumeThread(process.hThread);
    std::string told;
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) told.append(buffer, got);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    while (!told.empty() && (told.back() == '\n' || told.back() == '\r')) told.pop_back();
    const std::size_t at = told.find(" memory ");
    if (at == std::string::npos) return failed("the probe said '" + told + "'");
    const std::string memory = told.substr(at + 8);
    if (memory == "none" || std::stoull(memory) > kOuter)
        return failed("the outer job's limit of " + std::to_string(kOuter) + " bytes is not seen: " + told);
    return ok(told);
}

// A fresh folder of the probe's own, and its removal with what is left in it.
struct WorkFolder {
    std::string path;
    WorkFolder() {
        wchar_t temporary[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
        path = platform::toUtf8(std::wstring_view(temporary, length)) + "l2s-files-probe-" +
               std::to_string(platform::processId());
        ::CreateDirectoryW(platform::toWide(path).c_str(), nullptr);
    }
    ~WorkFolder() {
        for (const char* name : {"out.partial", "traffic.log", "moved.log"})
            ::DeleteFileW(platform::toWide(platform::joinPath(path, name)).c_str());
        ::RemoveDirectoryW(platform::toWide(path).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::initProcess();
    const std::vector<std::string> args = platform::argumentList(argc, argv);
    if (args.size() == 2 && args[1] == "flush-fails") return flushFails(WorkFolder().path);
    if (args.size() == 2 && args[1] == "reopen-renamed") return reopenRenamed(WorkFolder().path);
    if (args.size() == 2 && args[1] == "fallback-words") return fallbackWords();
    if (args.size() == 2 && args[1] == "limits") {
        platform::writeStdout(limitsLine() + "\n");
        return 0;
    }
    if (args.size() == 3 && args[1] == "in-jobs") return inJobs(args[2]);
    return 2;
}
