/*
 * Gives a line only when the path names a folder, showing the name escaped.
 */
#include "console/folder_named.h"

#include "console/excerpt.h"
#include "platform/platform.h"

std::string explainFolderNamed(std::string_view path, std::string_view shownAs) {
    if (!platform::isFolder(path)) return {};
    return escapeForConsole(shownAs) + " is a folder: name a file in it\n";
}
