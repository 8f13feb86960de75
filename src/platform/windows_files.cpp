// The Windows side of the platform layer: files and their names, read, written, created, claimed and
// removed.

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace platform {
namespace {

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

// No name holds a double quote: a path with one came from a command line split where the user did not
// mean it (a backslash before a closing quote), and is never looked up, so that no part of it is
// taken for another name.
bool holdsQuote(std::string_view path) { return path.find('"') != std::string_view::npos; }

// Sets or clears the mark that removes the file when its last handle closes; whether it could.
bool markForRemoval(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// `name` as the system's own rename takes it: the whole path, under \??\. A device path (\\.\C:\dir, or
// //./C:/dir, which the full path turns into it) and a long one (\\?\C:\dir) name the object after
// their prefix; only \\server\share is a share.
std::wstring renameTarget(const FileName& name) {
    const wchar_t* given = name.system.c_str();
    std::wstring full(::GetFullPathNameW(given, 0, nullptr, nullptr), L'\0');
    const DWORD length = ::GetFullPathNameW(given, static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return L"\\??\\" + full.substr(4);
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

// The handle that marks and moves the file: the anchor, or the writing handle while there is none.
HANDLE moverOf(const TemporaryFile& temporary) {
    return handleOf(temporary.anchor.handle != -1 ? temporary.anchor : temporary.file);
}

void closeBoth(TemporaryFile& temporary) {
    for (File* file : {&temporary.file, &temporary.anchor}) {
        if (file->handle != -1) ::CloseHandle(handleOf(*file));
        file->handle = -1;
    }
}

}  // namespace

std::uint32_t fileNotFoundCode() { return ERROR_FILE_NOT_FOUND; }

std::expected<File, Error> openForReading(std::string_view path) {
    // An empty name is a missing file, as on other systems (CreateFileW would say "path not found").
    if (path.empty()) return std::unexpected(fileError("open", path, ERROR_FILE_NOT_FOUND));
    if (holdsQuote(path)) return std::unexpected(fileError("open", path, ERROR_INVALID_NAME));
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
    if (holdsQuote(path)) return std::unexpected(fileError("open", shownAs, ERROR_INVALID_NAME));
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

bool nameIsFree(std::string_view path) {
    const DWORD attributes = withSystemPath(path, [](const wchar_t* name) { return ::GetFileAttributesW(name); });
    if (attributes != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD looked = ::GetLastError();
    return looked == ERROR_FILE_NOT_FOUND || looked == ERROR_PATH_NOT_FOUND;
}

bool noRoomLeft(std::uint32_t code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

void removeFile(const FileName& name) {
    (void)retriedWhileHeld([&name]() -> DWORD {
        return ::DeleteFileW(name.system.c_str()) ? static_cast<DWORD>(ERROR_SUCCESS) : ::GetLastError();
    });
}

// Joined with the separator the folder's name uses last, so that a printed name reads one way (cmd takes
// the /a of runs/a\name for a switch); a backslash where it has none. A long path (\\?\) takes its
// name as written, so it always gets a backslash.
std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && !(path.size() == 2 && path[1] == ':')) {
        const std::size_t last = path.find_last_of("\\/");
        const bool slashes = last != std::string::npos && path[last] == '/' && !path.starts_with("\\\\?\\");
        path.push_back(slashes ? '/' : '\\');
    }
    return path.append(name);
}

std::expected<void, Error> checkFolder(std::string_view path) {
    if (holdsQuote(path)) return std::unexpected(fileError("open", path, ERROR_INVALID_NAME));
    const DWORD attributes = withSystemPath(path, [](const wchar_t* name) { return ::GetFileAttributesW(name); });
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(fileError("open", path, lastError()));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(fileError("open", path, ERROR_DIRECTORY));
    return {};
}

FileName fileNameFor(std::string_view path) {
    FileName name{std::string(path), {}};
    name.system = withSystemPath(path, [](const wchar_t* form) { return std::wstring(form); });
    return name;
}

std::expected<std::optional<TemporaryFile>, Error> createTemporaryFile(FileName& name, TemporaryForm) {
    if (holdsQuote(name.shown)) return std::unexpected(fileError("open", name.shown, ERROR_INVALID_NAME));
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
    // The anchor keeps the file, its mark and the move once the writing handle is closed, which must be
    // checked before the file takes its final name. Opened before the mark: a file marked for removal
    // opens no more.
    const HANDLE anchor = ::ReOpenFile(handle, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    const bool marked = anchor != INVALID_HANDLE_VALUE && markForRemoval(handle, true);
    if (!marked) {
        const DWORD refused = ::GetLastError();
        if (anchor != INVALID_HANDLE_VALUE) ::CloseHandle(anchor);
        ::CloseHandle(handle);
        (void)::DeleteFileW(path);
        return std::unexpected(fileError("open", name.shown, refused));
    }
    return TemporaryFile{File{toHandleValue(handle), name.shown}, File{toHandleValue(anchor), name.shown}, true};
}

// A write that the system held back (a network share's, a cache's) fails only at the flush or the close:
// both are checked, as the close is on POSIX; the flush's failure is a write's.
std::expected<void, Error> finishTemporaryFile(TemporaryFile& temporary) {
    if (temporary.file.handle == -1) return {};
    if (!::FlushFileBuffers(handleOf(temporary.file))) {
        const std::uint32_t code = lastError();
        return std::unexpected(fileError("write", temporary.file.path, code));
    }
    return closeFile(temporary.file);
}

std::expected<Claim, Error> claimFinalName(TemporaryFile& temporary, FileName&, FileName& to) {
    InterruptsBlocked blocked;
    const HANDLE file = moverOf(temporary);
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

std::expected<Claim, Error> releaseFinalName(TemporaryFile& temporary, FileName& from, FileName& to, Release) {
    InterruptsBlocked blocked;
    const HANDLE file = moverOf(temporary);
    const DWORD code = renameOpenFile(file, to);
    if (code == ERROR_ALREADY_EXISTS) return Claim::NameTaken;
    if (code != ERROR_SUCCESS) {
        dropTemporaryFile(temporary, &from);  // it goes, under its final name
        return std::unexpected(fileError("rename", from.shown, code));
    }
    (void)markForRemoval(file, true);
    keepOnInterrupt(from);
    return Claim::Done;
}

void keepTemporaryFile(TemporaryFile& temporary, FileName& name) {
    keepOnInterrupt(name);
    closeBoth(temporary);
}

void dropTemporaryFile(TemporaryFile& temporary, FileName* current) {
    bool marked = false;
    if (temporary.file.handle != -1 || temporary.anchor.handle != -1) {
        marked = markForRemoval(moverOf(temporary), true);
        closeBoth(temporary);  // a marked file goes with its last handle
    }
    if (current == nullptr) return;
    if (!marked) removeFile(*current);
    keepOnInterrupt(*current);
}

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

std::optional<std::uint64_t> regularFileSize(std::string_view path) {
    // Device and pipe names (\\.\pipe\...) are no files; their attributes would not tell.
    if (path.empty() || path.starts_with("\\\\.\\") || holdsQuote(path)) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA info;
    const BOOL examined = withSystemPath(
        path, [&info](const wchar_t* name) { return ::GetFileAttributesExW(name, GetFileExInfoStandard, &info); });
    if (!examined) return std::nullopt;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

bool isFolder(std::string_view path) {
    if (path.empty() || holdsQuote(path)) return false;
    const DWORD attributes = withSystemPath(path, [](const wchar_t* name) { return ::GetFileAttributesW(name); });
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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

namespace {

// Whether both handles have one file open: the same volume and the same file index on it.
bool sameFile(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION one, other;
    if (!::GetFileInformationByHandle(first, &one) || !::GetFileInformationByHandle(second, &other)) return false;
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace

// All I/O through a synchronous handle (one opened without FILE_FLAG_OVERLAPPED) is serialised, even a
// ReadFile given an offset, and a duplicate (DuplicateHandle) is the same file object. A handle opened for
// overlapped I/O would change every read of the log: the system keeps no position for it, so the reads in
// order (the bytes that tell the format, a gzip log, a configuration) would need offsets of their own, and
// a read may return before it has finished, to be waited for on an event of its own. ReOpenFile makes a
// new synchronous file object for the object the handle has open, without looking the name up again as a
// second CreateFileW would (Wine does look it up again): each worker's reads wait only for its own, and
// the read at an offset stays the plain blocking call. A worker's reads move forward through the file, as the sequential-scan hint says.
std::expected<std::optional<File>, Error> reopenForReading(const File& file) {
    const HANDLE handle =
        ::ReOpenFile(handleOf(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(fileError("open", file.path, lastError()));
    File own{toHandleValue(handle), file.path};
    // Where the name is looked up again (Wine), a log renamed since it was opened would be read from
    // whatever holds its name now: such a handle is dropped, and the worker reads through the shared one.
    if (!sameFile(handleOf(file), handle)) return std::nullopt;
    return own;
}

// A named pipe is reached by its own paths here, and a file opens at once.
std::expected<File, Error> openForReadingPatiently(std::string_view path, WaitNotice) { return openForReading(path); }

}  // namespace platform
