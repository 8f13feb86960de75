// The Windows side of the platform layer. Texts are UTF-8 inside the program and UTF-16 at the system's edge.

#include <windows.h>
// shellapi.h and tlhelp32.h need the declarations of windows.h first.
#include <shellapi.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <type_traits>

#include "platform/interrupt_slots.h"
#include "platform/long_path.h"
#include "platform/own_console.h"
#include "platform/platform.h"

namespace platform {
namespace {

HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }

std::intptr_t toHandleValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

std::uint32_t lastError() { return static_cast<std::uint32_t>(::GetLastError()); }

// One ReadFile or WriteFile moves at most this many bytes; DWORD counts must not overflow.
constexpr std::size_t maxChunk = std::size_t{1} << 30;

std::wstring toWide(std::string_view text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int size = static_cast<int>(wide.size());
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::string currentFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
        if (length == 0) return {};
        if (length < folder.size()) {
            folder.resize(length);
            return toUtf8(folder);
        }
        folder.resize(length);  // too small: length is the size needed, its terminating NUL included
    }
}

// Calls `use` with the path as the wide file API takes it at any length and gives its result, with the
// system's last error as `use` left it; error texts keep the path as it was given. A path that stays
// short even behind the current folder goes as it is, from a buffer on the stack, as longPathForm would
// give it: removing an unfinished output must work when memory has run out.
template <typename Use>
std::invoke_result_t<Use, const wchar_t*> withSystemPath(std::string_view path, Use use) {
    wchar_t shortForm[kClassicPathLimit];
    if (path.size() + ::GetCurrentDirectoryW(0, nullptr) < kClassicPathLimit) {
        // UTF-8 never takes fewer bytes than UTF-16 takes units: the buffer holds it.
        const int length = path.empty() ? 0
                                        : ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                                                shortForm, static_cast<int>(kClassicPathLimit - 1));
        shortForm[length] = L'\0';
        return use(static_cast<const wchar_t*>(shortForm));
    }
    std::invoke_result_t<Use, const wchar_t*> result{};
    DWORD error = 0;
    {
        const std::wstring longForm = toWide(longPathForm(path, currentFolder()));
        result = use(longForm.c_str());
        error = ::GetLastError();
    }
    ::SetLastError(error);  // releasing the long form must not change it
    return result;
}

bool isConsole(DWORD stream) {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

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

// A failure that may pass: another program has the file open for a moment, or a name's removal is
// pending (it goes once the last program that has it open closes it).
bool mayPass(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_DELETE_PENDING;
}

// ERROR_ALREADY_EXISTS when the failure `code` means that something holds the name `path`, and
// ERROR_DELETE_PENDING when a file of that name is being removed: Windows says "access denied" for a
// folder of that name or a file whose removal is pending as for a folder that may not be written, which
// alone fails at once.
DWORD takenOr(DWORD code, const wchar_t* path) {
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return ERROR_ALREADY_EXISTS;
    if (code != ERROR_ACCESS_DENIED) return code;
    if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return ERROR_ALREADY_EXISTS;
    const DWORD looked = ::GetLastError();
    if (looked == ERROR_ACCESS_DENIED || looked == ERROR_DELETE_PENDING) return ERROR_DELETE_PENDING;
    return code;
}

// Runs `attempt`, which gives ERROR_SUCCESS or the failure's code, again while the failure may pass, for
// about two seconds with waits that grow: scanners and sync clients open a fresh file for a moment.
template <typename Attempt>
DWORD retriedWhileHeld(Attempt attempt) {
    constexpr ULONGLONG kPatience = 2000;  // milliseconds
    constexpr DWORD kLongestWait = 250;
    const ULONGLONG deadline = ::GetTickCount64() + kPatience;
    DWORD wait = 10;
    for (;;) {
        const DWORD code = attempt();
        const ULONGLONG now = ::GetTickCount64();
        if (code == ERROR_SUCCESS || !mayPass(code) || now >= deadline) return code;
        ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(wait, deadline - now)));
        wait = std::min(wait * 2, kLongestWait);
    }
}

// The text of a system message in one language, or empty when the system has none for it.
std::wstring systemMessage(DWORD code, DWORD language) {
    wchar_t* buffer = nullptr;
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    return text;
}

void writeStandard(DWORD which, std::string_view text) {
    HANDLE target = ::GetStdHandle(which);
    if (target == nullptr || target == INVALID_HANDLE_VALUE) return;
    // A console shows UTF-16; anything else (pipe, file) gets the bytes as they are, without CR.
    DWORD mode;
    if (::GetConsoleMode(target, &mode)) {
        std::wstring wide = toWide(text);
        DWORD written;
        ::WriteConsoleW(target, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min(text.size(), maxChunk));
        if (!::WriteFile(target, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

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

InterruptRegistry unfinished;
InterruptErase progressLine;

// The lock of InterruptsHeld, which the control handler takes too and never gives back.
CRITICAL_SECTION& interruptLock() {
    static CRITICAL_SECTION lock = [] {
        CRITICAL_SECTION made;
        ::InitializeCriticalSection(&made);
        return made;
    }();
    return lock;
}

// Runs on a thread of its own while the program goes on, once the main thread is out of any step that
// holds interruptions back; the main thread stops at the next one. The temporary files go by themselves
// when the process ends and closes them; the final names taken are removed here (the outputs are open
// with FILE_SHARE_DELETE, so an open one can be deleted: it goes when the process ends).
BOOL WINAPI removeUnfinishedAndEnd(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    ::EnterCriticalSection(&interruptLock());
    unfinished.removeAllAndHold([](const wchar_t* path) { (void)::DeleteFileW(path); });
    progressLine.erase([](const char* bytes, std::size_t count) {
        DWORD written = 0;
        (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(count), &written, nullptr);
    });
    // The status a console program ends with after Ctrl+C; at once, with no exit handler run while the
    // main thread goes on.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

// Sets or clears the mark that removes the file when its last handle closes; whether it could.
bool markForRemoval(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// `name` as the system's own rename takes it: the whole path, under \??\.
std::wstring renameTarget(const FileName& name) {
    const wchar_t* given = name.system.c_str();
    std::wstring full(::GetFullPathNameW(given, 0, nullptr, nullptr), L'\0');
    const DWORD length = ::GetFullPathNameW(given, static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length);
    if (full.starts_with(L"\\\\?\\")) return L"\\??\\" + full.substr(4);
    if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

// Renames the open file to `to` where nothing holds that name; ERROR_SUCCESS or the failure's code.
DWORD renameOpenFile(HANDLE file, const FileName& to) {
    const std::wstring target = renameTarget(to);
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + bytes, 0);  // ReplaceIfExists: no
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::copy(target.begin(), target.end(), rename->FileName);
    return retriedWhileHeld([&]() -> DWORD {
        if (::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(room.size())))
            return static_cast<DWORD>(ERROR_SUCCESS);
        return takenOr(::GetLastError(), to.system.c_str());
    });
}

}  // namespace

std::string describeError(std::uint32_t code) {
    std::wstring text = systemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = systemMessage(code, 0);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    if (text.empty()) return "winapi error #" + std::to_string(code);
    return toUtf8(text);
}

std::uint32_t fileNotFoundCode() { return ERROR_FILE_NOT_FOUND; }

std::expected<File, Error> openForReading(std::string_view path) {
    // An empty name is a missing file, as on other systems (CreateFileW would say "path not found").
    if (path.empty()) return std::unexpected(fileError("open", path, ERROR_FILE_NOT_FOUND));
    // Backup semantics let a directory open too; reading it then fails, as on other systems.
    HANDLE handle = withSystemPath(path, [](const wchar_t* name) {
        return ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    });
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(fileError("open", path, lastError()));
    return File{toHandleValue(handle), std::string(path)};
}

std::expected<std::size_t, Error> readSome(File& file, char* buffer, std::size_t capacity) {
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(std::min(capacity, maxChunk));
    if (!::ReadFile(handleOf(file), buffer, wanted, &got, nullptr)) {
        DWORD code = ::GetLastError();
        // A pipe whose writer has gone ends like a file.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(fileError("read", file.path, static_cast<std::uint32_t>(code)));
    }
    return static_cast<std::size_t>(got);
}

std::expected<std::optional<File>, Error> createNewFile(std::string_view path, std::string_view shownAs) {
    File file{-1, std::string(shownAs)};  // made first: a file created always has its owner
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD code = withSystemPath(path, [&](const wchar_t* name) {
        return retriedWhileHeld([&]() -> DWORD {
            // Shared for deleting too, so that an interruption can remove the file while it is open.
            handle = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) return static_cast<DWORD>(ERROR_SUCCESS);
            return takenOr(::GetLastError(), name);
        });
    });
    if (code == ERROR_ALREADY_EXISTS) return std::nullopt;
    if (code != ERROR_SUCCESS) return std::unexpected(fileError("open", shownAs, code));
    file.handle = toHandleValue(handle);
    return file;
}

std::expected<Claim, Error> moveToFreeName(std::string_view from, std::string_view to, std::string_view shownAs) {
    // Without MOVEFILE_REPLACE_EXISTING a move never replaces; without MOVEFILE_COPY_ALLOWED it stays a
    // rename within the folder.
    const DWORD code = withSystemPath(from, [to](const wchar_t* source) {
        return withSystemPath(to, [source](const wchar_t* target) {
            return retriedWhileHeld([&]() -> DWORD {
                if (::MoveFileExW(source, target, 0)) return static_cast<DWORD>(ERROR_SUCCESS);
                return takenOr(::GetLastError(), target);
            });
        });
    });
    if (code == ERROR_ALREADY_EXISTS) return Claim::NameTaken;
    if (code != ERROR_SUCCESS) return std::unexpected(fileError("rename", shownAs, code));
    return Claim::Done;
}

std::uint32_t nameTakenCode() { return ERROR_ALREADY_EXISTS; }
std::uint32_t fileTooLargeCode() { return ERROR_FILE_TOO_LARGE; }

bool heldByAnotherProgram(std::uint32_t code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

void removeFile(const FileName& name) {
    (void)retriedWhileHeld([&name]() -> DWORD {
        return ::DeleteFileW(name.system.c_str()) ? static_cast<DWORD>(ERROR_SUCCESS) : ::GetLastError();
    });
}

std::uint64_t processId() { return ::GetCurrentProcessId(); }

void removeOnInterrupt(FileName& name) {
    InterruptsHeld held;
    unfinished.add(name);
}

void keepOnInterrupt(FileName& name) {
    InterruptsHeld held;
    unfinished.remove(name);
}

// A critical section may be entered again by the thread that holds it, so scopes nest.
InterruptsHeld::InterruptsHeld() : previous_{} { ::EnterCriticalSection(&interruptLock()); }

InterruptsHeld::~InterruptsHeld() { ::LeaveCriticalSection(&interruptLock()); }

FileName fileNameFor(std::string_view path) {
    FileName name{std::string(path), {}};
    name.system = withSystemPath(path, [](const wchar_t* form) { return std::wstring(form); });
    return name;
}

std::expected<std::optional<TemporaryFile>, Error> createTemporaryFile(FileName& name, TemporaryForm) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const wchar_t* path = name.system.c_str();
    const DWORD code = retriedWhileHeld([&]() -> DWORD {
        // DELETE, for the mark and the move through this handle; shared for deleting, so that an
        // interruption can remove the file under its final name while it is open.
        handle = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return static_cast<DWORD>(ERROR_SUCCESS);
        return takenOr(::GetLastError(), path);
    });
    if (code == ERROR_ALREADY_EXISTS) return std::nullopt;
    if (code != ERROR_SUCCESS) return std::unexpected(fileError("open", name.shown, code));
    if (!markForRemoval(handle, true)) {
        const DWORD refused = ::GetLastError();
        ::CloseHandle(handle);
        (void)::DeleteFileW(path);
        return std::unexpected(fileError("open", name.shown, refused));
    }
    return TemporaryFile{File{toHandleValue(handle), name.shown}, {}, true};
}

// The handle stays open: the move goes through it.
std::expected<void, Error> finishTemporaryFile(TemporaryFile&) { return {}; }

std::expected<Claim, Error> claimFinalName(TemporaryFile& temporary, FileName&, FileName& to) {
    InterruptsHeld held;
    const HANDLE file = handleOf(temporary.file);
    // Cleared only for the move: a process ended in the moment between leaves the temporary name.
    if (!markForRemoval(file, false)) return std::unexpected(fileError("rename", to.shown, lastError()));
    const DWORD code = renameOpenFile(file, to);
    if (code == ERROR_SUCCESS) {
        removeOnInterrupt(to);
        return Claim::Done;
    }
    (void)markForRemoval(file, true);
    if (code == ERROR_ALREADY_EXISTS) return Claim::NameTaken;
    return std::unexpected(fileError("rename", to.shown, code));
}

std::expected<Claim, Error> releaseFinalName(TemporaryFile& temporary, FileName& from, FileName& to) {
    InterruptsHeld held;
    const HANDLE file = handleOf(temporary.file);
    const DWORD code = renameOpenFile(file, to);
    if (code == ERROR_ALREADY_EXISTS) return Claim::NameTaken;
    if (code != ERROR_SUCCESS) return std::unexpected(fileError("rename", from.shown, code));
    (void)markForRemoval(file, true);
    keepOnInterrupt(from);
    return Claim::Done;
}

void keepTemporaryFile(TemporaryFile& temporary, FileName& name) {
    keepOnInterrupt(name);
    if (temporary.file.handle != -1) ::CloseHandle(handleOf(temporary.file));
    temporary.file.handle = -1;
}

void dropTemporaryFile(TemporaryFile& temporary, FileName* current) {
    bool marked = false;
    if (temporary.file.handle != -1) {
        marked = markForRemoval(handleOf(temporary.file), true);
        ::CloseHandle(handleOf(temporary.file));  // a marked file goes with its last handle
        temporary.file.handle = -1;
    }
    if (current == nullptr) return;
    if (!marked) removeFile(*current);
    keepOnInterrupt(*current);
}

void eraseOnInterrupt(std::size_t columns) { progressLine.columns.store(columns, std::memory_order_release); }

std::expected<void, Error> writeAll(File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), maxChunk));
        if (!::WriteFile(handleOf(file), bytes.data(), chunk, &written, nullptr))
            return std::unexpected(fileError("write", file.path, lastError()));
        if (written == 0) return std::unexpected(fileError("write", file.path, ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<void, Error> closeFile(File& file) {
    if (file.handle == -1) return {};
    HANDLE handle = handleOf(file);
    file.handle = -1;
    if (!::CloseHandle(handle)) return std::unexpected(fileError("close", file.path, lastError()));
    return {};
}

void writeStdout(std::string_view text) { writeStandard(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeStandard(STD_ERROR_HANDLE, text); }

bool stderrIsConsole() { return isConsole(STD_ERROR_HANDLE); }

std::string_view eraseToRowEnd() { return {}; }

std::size_t consoleWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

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

std::optional<std::uint64_t> regularFileSize(std::string_view path) {
    // Device and pipe names (\\.\pipe\...) are no files; their attributes would not tell.
    if (path.empty() || path.starts_with("\\\\.\\")) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA info;
    const BOOL examined = withSystemPath(
        path, [&info](const wchar_t* name) { return ::GetFileAttributesExW(name, GetFileExInfoStandard, &info); });
    if (!examined) return std::nullopt;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

std::string localTimestamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", unsigned{now.wYear}, unsigned{now.wMonth},
                  unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond});
    return text;
}

// Large pages on Windows must be asked for when memory is reserved and need a privilege that users
// rarely hold; a block that exists already cannot be changed.
void initProcess() {
    // Standard output goes through WriteFile; the C streams are set to binary too, so that no
    // library writing through them adds a CR.
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    ::SetConsoleCtrlHandler(removeUnfinishedAndEnd, TRUE);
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

std::expected<File, Error> openStandardInput(std::string_view shownAs) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return std::unexpected(fileError("open", shownAs, ERROR_INVALID_HANDLE));
    HANDLE own = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, input, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return std::unexpected(fileError("open", shownAs, lastError()));
    return File{toHandleValue(own), std::string(shownAs)};
}

std::expected<std::size_t, Error> readSomeAt(const File& file, std::uint64_t offset, char* buffer, std::size_t capacity) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(capacity, maxChunk));
    if (!::ReadFile(handleOf(file), buffer, wanted, &got, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(fileError("read", file.path, static_cast<std::uint32_t>(code)));
    }
    return static_cast<std::size_t>(got);
}

std::optional<std::uint64_t> regularFileSizeOf(const File& file) {
    if (::GetFileType(handleOf(file)) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handleOf(file), &info)) return std::nullopt;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

}  // namespace platform
