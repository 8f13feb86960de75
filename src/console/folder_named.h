#pragma once

// Telling a person that the log or the configuration named is a folder: the system's own text for
// reading one does not say so ("Incorrect function." on Windows).

#include <string>
#include <string_view>

// One line with its line feed when `path` names a folder; nothing when it does not. `shownAs` is the
// name as the person reads it.
std::string explainFolderNamed(std::string_view path, std::string_view shownAs);
