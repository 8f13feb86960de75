#include "platform/long_path.h"

#include <optional>
#include <vector>

namespace platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool hasDrive(std::string_view path) { return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':'; }

// The limit counts UTF-16 units: one for each character, two for one outside the basic plane.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

// \\?\ and \??\ name the object itself; \\.\ (and //?/, which the system reads like it) a device.
bool isDeviceForm(std::string_view path) {
    if (path.starts_with("\\\\?\\") || path.starts_with("\\??\\")) return true;
    return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == '.' || path[2] == '?') &&
           isSeparator(path[3]);
}

// An absolute path cut after its root, "C:\" or "\\server\share\", which `..` cannot climb above.
struct RootedPath {
    std::string root;
    std::string rest;
    bool share = false;
};

std::optional<RootedPath> splitAbsolute(std::string_view path) {
    if (hasDrive(path) && path.size() >= 3 && isSeparator(path[2]))
        return RootedPath{std::string{path[0], ':', '\\'}, std::string(path.substr(3))};
    if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return std::nullopt;
    auto nextSeparator = [&](std::size_t from) {
        while (from < path.size() && !isSeparator(path[from])) ++from;
        return from;
    };
    const std::size_t serverEnd = nextSeparator(2);
    if (serverEnd == 2 || serverEnd >= path.size()) return std::nullopt;
    const std::size_t shareEnd = nextSeparator(serverEnd + 1);
    if (shareEnd == serverEnd + 1) return std::nullopt;
    RootedPath split;
    split.root.append("\\\\").append(path.substr(2, serverEnd - 2)).append("\\");
    split.root.append(path.substr(serverEnd + 1, shareEnd - serverEnd - 1)).append("\\");
    if (shareEnd < path.size()) split.rest = path.substr(shareEnd + 1);
    split.share = true;
    return split;
}

// The current folder may itself carry the prefix; its plain form is what relative paths extend.
std::string withoutPrefix(std::string_view folder) {
    if (folder.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(folder.substr(8));
    if (folder.starts_with("\\\\?\\")) folder.remove_prefix(4);
    return std::string(folder);
}

// `path` made absolute, still uncleaned; nothing when it cannot be made so here.
std::optional<RootedPath> absoluteForm(std::string_view path, std::string_view currentFolder) {
    if (auto absolute = splitAbsolute(path)) return absolute;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return std::nullopt;  // \\server alone
    auto folder = splitAbsolute(withoutPrefix(currentFolder));
    if (!folder) return std::nullopt;
    if (hasDrive(path)) {
        // D:name lies in the current folder of drive D, which only the system knows unless it is this one.
        if (folder->share || upper(path[0]) != upper(folder->root[0])) return std::nullopt;
        path.remove_prefix(2);
    } else if (isSeparator(path[0])) {
        folder->rest.clear();  // \name lies at the root of the current drive or share
    }
    folder->rest.append("\\").append(path);
    return folder;
}

// The rest of a path resolved as the system resolves it before it applies the limit.
std::string cleaned(std::string_view rest) {
    std::vector<std::string_view> names;
    std::string_view last;  // empty when the path ends with a separator
    for (std::size_t start = 0;;) {
        std::size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        last = rest.substr(start, end - start);
        if (last == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!last.empty() && last != ".") {
            names.push_back(last);
        }
        if (end == rest.size()) break;
        start = end + 1;
    }
    // Trailing dots and blanks go from the last name, unless a separator follows it.
    if (!last.empty() && last != "." && last != "..") {
        std::string_view& name = names.back();
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
        if (name.empty()) names.pop_back();
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text.push_back('\\');
        text.append(names[i]);
    }
    return text;
}

}  // namespace

std::string longPathForm(std::string_view path, std::string_view currentFolder) {
    if (path.empty() || isDeviceForm(path)) return std::string(path);
    auto absolute = absoluteForm(path, currentFolder);
    if (!absolute) return std::string(path);
    std::string full = absolute->root + cleaned(absolute->rest);
    if (isSeparator(path.back()) && full.size() > absolute->root.size()) full.push_back('\\');
    if (utf16Length(path) < kClassicPathLimit && utf16Length(full) < kClassicPathLimit) return std::string(path);
    if (absolute->share) return "\\\\?\\UNC\\" + full.substr(2);
    return "\\\\?\\" + full;
}

}  // namespace platform
