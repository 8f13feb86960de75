/*
 * Answers the probe's questions through the Windows API. Paths are converted from UTF-8 to UTF-16,
 * and each failure is described by FormatMessageW's text for the last error code, converted back.
 * Open and read use backup semantics and read one byte. Create opens or makes the file for reading
 * and writing. Rename makes a source file in the current folder and moves it onto the path.
 */
#include <windows.h>

#include "system_failure.h"

namespace {

std::wstring wide(const std::string& text) {
    // UTF-8 never needs more UTF-16 units than it has bytes, so text.size() is room enough.
    // Resizing to the returned length drops the rest, and a failed conversion returns 0 and gives
    // an empty string.
    std::wstring out(text.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                             static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string utf8(const std::wstring& text) {
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair's two units need four,
    // so three bytes per unit always suffice.
    std::string out(text.size() * 3, '\0');
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                             static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::wstring message(DWORD code, DWORD language) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer. A zero length means no message in that language.
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    ::LocalFree(buffer);
    return text;
}

// The system's text for the code: in US English where it has one, else in its own language, without
// the line break it ends with.
std::string described(DWORD code) {
    std::wstring text = message(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    // Language 0 lets FormatMessageW choose the language itself.
    if (text.empty()) text = message(code, 0);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text.empty() ? "winapi error #" + std::to_string(code) : utf8(text);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<std::string> systemFailure(const std::string& op, const std::string& path) {
    // An empty path names a missing file, as elsewhere; CreateFileW would call the path not found.
    if (path.empty())
        return op == "open" || op == "create" ? std::optional(described(ERROR_FILE_NOT_FOUND)) : std::nullopt;
    if (op == "open" || op == "read") {
        // Backup semantics, as the program opens its inputs: a folder opens, and reading it fails.
        HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            return op == "open" ? std::optional(described(code)) : std::nullopt;
        }
        char first;
        DWORD got = 0;
        const DWORD code = ::ReadFile(file, &first, 1, &got, nullptr) ? 0 : ::GetLastError();
        ::CloseHandle(file);
        return op == "read" && code != 0 ? std::optional(described(code)) : std::nullopt;
    }
    if (op == "create") {
        // OPEN_ALWAYS succeeds for an existing file as well as a new one, so only a failure to
        // open or make it is reported.
        HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return described(::GetLastError());
        ::CloseHandle(file);
        return std::nullopt;
    }
    if (op == "rename") {
        const wchar_t* source = L"platform-probe-rename-source";
        HANDLE file =
            ::CreateFileW(source, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "cannot make the file to rename: " + described(::GetLastError());
        ::CloseHandle(file);
        // MOVEFILE_REPLACE_EXISTING lets the move replace a file already named path.
        const DWORD code = ::MoveFileExW(source, wide(path).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : ::GetLastError();
        ::DeleteFileW(source);
        return code != 0 ? std::optional(described(code)) : std::nullopt;
    }
    return "no such operation: " + op;
}

std::string currentFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    // When the buffer is too small, GetCurrentDirectoryW returns the size needed including the
    // terminator; on success it returns the length without it. A second call with that size fills
    // the folder.
    if (length >= folder.size()) {
        folder.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    }
    // For a folder of 300 characters, the first call returns 301 and the second returns 300. This
    // resize then drops the terminator.
    folder.resize(length);
    return utf8(folder);
}
