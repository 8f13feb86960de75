// The Windows side of the platform layer: texts between UTF-8 inside the program and UTF-16 at the
// system's edge, the current folder, and the system's messages.

#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace platform {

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

namespace {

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

// The program's own words for the failures a run meets most, where the system has no English text (a
// Windows without the English language pack).
constexpr std::pair<DWORD, std::string_view> kOwnWords[] = {
    {ERROR_FILE_NOT_FOUND, "File not found"},
    {ERROR_PATH_NOT_FOUND, "Path not found"},
    {ERROR_ACCESS_DENIED, "Access denied"},
    {ERROR_INVALID_HANDLE, "Invalid handle"},
    {ERROR_WRITE_FAULT, "Write fault"},
    {ERROR_SHARING_VIOLATION, "Used by another program"},
    {ERROR_LOCK_VIOLATION, "Locked by another program"},
    {ERROR_HANDLE_DISK_FULL, "Disk full"},
    {ERROR_NOT_SUPPORTED, "Not supported"},
    {ERROR_BAD_NETPATH, "Network path not found"},
    {ERROR_NETNAME_DELETED, "Network name no longer available"},
    {ERROR_FILE_EXISTS, "File exists"},
    {ERROR_INVALID_PARAMETER, "Invalid parameter"},
    {ERROR_DISK_FULL, "Disk full"},
    {ERROR_INVALID_NAME, "Invalid name"},
    {ERROR_DIR_NOT_EMPTY, "Folder not empty"},
    {ERROR_ALREADY_EXISTS, "Already exists"},
    {ERROR_FILE_TOO_LARGE, "File too large"},
    {ERROR_DIRECTORY, "Not a folder"},
    {ERROR_DELETE_PENDING, "Removal pending"},
    {ERROR_NOT_ENOUGH_MEMORY, "Out of memory"},
    {ERROR_OUTOFMEMORY, "Out of memory"},
};

}  // namespace

std::string describeErrorIn(std::uint32_t code, std::uint32_t language) {
    std::wstring text = systemMessage(code, language);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    if (!text.empty()) return toUtf8(text);
    // Never the system's own language: the line around the text is English, and one line reads in one.
    for (const auto& [known, words] : kOwnWords)
        if (known == code) return std::string(words) + " (error " + std::to_string(code) + ")";
    return "system error " + std::to_string(code);
}

std::string describeError(std::uint32_t code) {
    return describeErrorIn(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

}  // namespace platform
