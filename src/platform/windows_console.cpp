// The Windows side of the platform layer: the standard streams, the console and its window.

#include <windows.h>
// tlhelp32.h needs the declarations of windows.h first.
#include <tlhelp32.h>

#include <algorithm>
#include <string_view>

#include "platform/own_console.h"
#include "platform/platform.h"
#include "platform/utf16_pieces.h"
#include "platform/windows_shared.h"

namespace platform {

bool isConsole(DWORD stream) {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

namespace {

// UTF-16 units given to the console at a time.
constexpr std::size_t kConsolePiece = 1024;

// Whether the process that started this one runs explorer.exe, Windows' own shell.
bool parentIsExplorer() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    auto find = [snapshot](DWORD id, PROCESSENTRY32W& entry) {
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
            if (entry.th32ProcessID == id) return true;
        return false;
    };
    PROCESSENTRY32W self{}, parent{};
    const bool found = find(::GetCurrentProcessId(), self) && find(self.th32ParentProcessID, parent);
    ::CloseHandle(snapshot);
    return found && ::CompareStringOrdinal(parent.szExeFile, -1, L"explorer.exe", -1, TRUE) == CSTR_EQUAL;
}

StreamWrite writeStandard(DWORD which, std::string_view text) {
    HANDLE target = ::GetStdHandle(which);
    if (target == nullptr || target == INVALID_HANDLE_VALUE) return StreamWrite::Failed;
    // A console shows UTF-16; anything else (pipe, file) gets the bytes as they are, without CR.
    // The text goes to a console in pieces through a buffer on the stack: out of memory, the run's last
    // line still reaches it.
    DWORD mode;
    if (::GetConsoleMode(target, &mode)) {
        static_assert(sizeof(char16_t) == sizeof(wchar_t), "the console takes UTF-16 units");
        char16_t piece[kConsolePiece];
        while (!text.empty()) {
            const Utf16Piece converted = toUtf16Piece(text, piece, kConsolePiece);
            text.remove_prefix(converted.bytes);
            for (std::size_t done = 0; done < converted.units;) {
                DWORD written = 0;
                if (!::WriteConsoleW(target, reinterpret_cast<const wchar_t*>(piece + done),
                                     static_cast<DWORD>(converted.units - done), &written, nullptr) ||
                    written == 0)
                    return StreamWrite::Failed;
                done += written;
            }
        }
        return StreamWrite::Written;
    }
    while (!text.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min(text.size(), maxChunk));
        if (!::WriteFile(target, text.data(), chunk, &written, nullptr) || written == 0) {
            // A pipe whose reader has closed it.
            const DWORD code = ::GetLastError();
            return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ? StreamWrite::ReaderGone : StreamWrite::Failed;
        }
        text.remove_prefix(written);
    }
    return StreamWrite::Written;
}

}  // namespace

StreamWrite writeStdout(std::string_view text) { return writeStandard(STD_OUTPUT_HANDLE, text); }
StreamWrite writeStderr(std::string_view text) { return writeStandard(STD_ERROR_HANDLE, text); }

bool stderrIsConsole() { return isConsole(STD_ERROR_HANDLE); }

bool stdinIsConsole() { return isConsole(STD_INPUT_HANDLE); }

// The console takes the sequence only in its virtual-terminal mode (Windows 10 and later), which
// takeEscapeSequences asks for.
std::string_view eraseToRowEnd() {
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return "\x1b[K";
    return {};
}

void takeEscapeSequences() {
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(console, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    (void)::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);  // an older console refuses
}

std::size_t consoleWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

void keepConsoleWindowReadable() {
    DWORD processes[2];
    ConsoleView view{static_cast<std::uint32_t>(::GetConsoleProcessList(processes, 2)), false,
                     isConsole(STD_INPUT_HANDLE), isConsole(STD_OUTPUT_HANDLE), isConsole(STD_ERROR_HANDLE)};
    // Finding the parent takes a snapshot of every process: only for a process alone on its console.
    view.startedByExplorer = view.processesOnConsole == 1 && parentIsExplorer();
    if (!consoleClosesWithProcess(view)) return;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);  // keys pressed during the run must not close it unread
    writeStderr(
        "log2scenario is a console program: run it from cmd or PowerShell as log2scenario -f LOG -c CONFIG. "
        "Press Enter to close this window.\n");
    // Until Enter, whether the console reads whole lines or single keys; a failed read (the window is
    // closing) ends the wait too.
    wchar_t typed[64];
    DWORD got = 0;
    while (::ReadConsoleW(input, typed, 64, &got, nullptr) && got > 0) {
        if (std::find_if(typed, typed + got, [](wchar_t c) { return c == L'\r' || c == L'\n'; }) != typed + got) return;
    }
}

}  // namespace platform
