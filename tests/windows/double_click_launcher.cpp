// Starts a program as a double-click in Explorer does, for the test of what such a program does at its
// end: this process, built as explorer.exe, starts the program on its own console and then leaves that
// console, so that the program is alone on it with every standard stream on it. Exits with the
// program's status.
//   explorer.exe PROGRAM [ARG...]

#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr || count < 2) return 125;
    std::wstring line;
    for (int i = 1; i < count; ++i) line.append(i > 1 ? L" \"" : L"\"").append(words[i]).append(L"\"");
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(words[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &started))
        return 126;
    ::FreeConsole();
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 127;
    ::GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}
