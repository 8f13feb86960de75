#pragma once

// What the Windows files of the platform layer share: handles in File, the texts at the system's edge
// (UTF-8 inside, UTF-16 outside) and paths of any length.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/long_path.h"
#include "platform/platform.h"

namespace platform {

inline HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }

inline std::intptr_t toHandleValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

inline std::uint32_t lastError() { return static_cast<std::uint32_t>(::GetLastError()); }

// One ReadFile or WriteFile moves at most this many bytes; DWORD counts must not overflow.
inline constexpr std::size_t maxChunk = std::size_t{1} << 30;

std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view wide);

std::string currentFolder();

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

// The system's English text for an error code (`language` asks for it: a MAKELANGID), without trailing
// line breaks; where the system has none in that language, the program's own words with the code
// ("Access denied (error 5)"), or "system error N". describeError asks for US English.
std::string describeErrorIn(std::uint32_t code, std::uint32_t language);

// Whether the standard stream (STD_INPUT_HANDLE, ...) is a console.
bool isConsole(DWORD stream);

// Asks the console behind standard error to take escape sequences (its virtual-terminal mode), where
// it can; eraseToRowEnd tells whether it does.
void takeEscapeSequences();

// The console control handler: removes the unfinished outputs and ends the process.
BOOL WINAPI removeUnfinishedAndEnd(DWORD event);

}  // namespace platform
