// The Windows side of the platform layer: the process, its command line, its environment and the clock.

#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace platform {
namespace {

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // the name was cut short
    }
}

}  // namespace

std::uint64_t processId() { return ::GetCurrentProcessId(); }

std::optional<std::string> environmentValue(std::string_view name) {
    const std::wstring wideName = toWide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return toUtf8(value);
        }
        value.resize(length);  // too small: length is the size needed, its terminating NUL included
    }
}

std::string localTimestamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", unsigned{now.wYear}, unsigned{now.wMonth},
                  unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond});
    return text;
}

// Set once at the start: the standard streams in binary, the control handler that removes unfinished
// outputs, the console's escape sequences where it takes them.
void initProcess() {
    // Standard output goes through WriteFile; the C streams are set to binary too, so that no
    // library writing through them adds a CR.
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    ::SetConsoleCtrlHandler(removeUnfinishedAndEnd, TRUE);
    takeEscapeSequences();
}

std::vector<std::string> argumentList(int, char**) {
    const wchar_t* line = ::GetCommandLineW();
    if (line == nullptr || *line == L'\0') return {toUtf8(modulePath())};
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line, &count);
    if (words == nullptr) return {toUtf8(modulePath())};
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(toUtf8(words[i]));
    ::LocalFree(words);
    return args;
}

}  // namespace platform
