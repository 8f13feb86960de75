// Prints the resources of a Windows program as the system reads them, for the test that checks them:
// "NAME: VALUE" for the fixed version numbers and each string of the version information that is there,
// then "manifest:" and the application manifest.
//   resource_probe PROGRAM

#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Converts the wide string to UTF-8 and writes it; the first call passes no buffer and only
// returns the size needed, which counts the terminating null because the length given is -1.
void print(const wchar_t* text) {
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The extra null byte is never printed, since c_str ends at the first null; a failed
    // conversion gives length 0 and prints nothing.
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    std::fputs(bytes.c_str(), stdout);
}

void printVersion(const char* name, DWORD high, DWORD low) {
    // Each DWORD holds two 16-bit parts, high part first: high 0x00010002 and low 0x00030004 print
    // as 1.2.3.4.
    std::printf("%s: %lu.%lu.%lu.%lu\n", name, high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
}

}  // namespace

int main() {
    int count = 0;
    // Parses the wide command line, so paths outside the ANSI code page survive; anything but
    // exactly one argument gives status 2.
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr || count != 2) return 2;
    const wchar_t* program = words[1];

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(program, &ignored);
    std::vector<char> info(size);
    if (size == 0 || !::GetFileVersionInfoW(program, 0, size, info.data())) {
        std::puts("no version information");
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The key "\\" asks for the root block, which is the fixed-size VS_FIXEDFILEINFO.
    if (::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        printVersion("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        printVersion("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        std::printf("FILETYPE: %lu\n", fixed->dwFileType);
    }
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        // Only the string table under 040904B0 is searched; a name missing there prints nothing.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* value = nullptr;
        if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) continue;
        print(name);
        std::fputs(": ", stdout);
        print(value);
        std::fputs("\n", stdout);
    }

    // Loaded only as data and image resource, so none of the program's code runs.
    HMODULE image = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // Each step gives null when the one before failed, so the single check below covers a missing
    // file, image or resource.
    HRSRC manifest = image ? ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
    HGLOBAL loaded = manifest ? ::LoadResource(image, manifest) : nullptr;
    if (loaded == nullptr) {
        std::puts("no manifest");
        return 1;
    }
    std::puts("manifest:");
    // Writes exactly SizeofResource bytes, unconverted and with no newline added.
    std::fwrite(::LockResource(loaded), 1, ::SizeofResource(image, manifest), stdout);
    return 0;
}
