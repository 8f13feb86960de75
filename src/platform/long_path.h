#pragma once

// Windows paths beyond the classic length limit, as plain text so that every system can test it.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The classic limit of a Windows path in UTF-16 units, its terminating zero included. A longer path
// fails unless the system allows long paths or the path carries the \\?\ prefix.
inline constexpr std::size_t kClassicPathLimit = 260;

// The form in which the Windows wide file API takes `path` whatever its length (UTF-8 in and out).
// A path that is short, and short once made absolute against `currentFolder`, is returned as it is, so
// the system resolves it as it always has. A longer one is made absolute and cleaned as the system
// would clean it (slashes made backslashes, `.`, `..` and repeated separators resolved, trailing dots
// and blanks of the last name dropped), then given the \\?\ prefix (\\?\UNC\ for a share), which lifts
// the limit and turns that cleaning off. Paths already in device form (\\?\, \\.\, \??\) and those
// relative to the current folder of another drive (D:name) are returned as they are.
std::string longPathForm(std::string_view path, std::string_view currentFolder);

}  // namespace platform
