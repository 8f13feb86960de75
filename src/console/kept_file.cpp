/*
 * Builds the one line naming a kept scenario file, its name escaped.
 */
#include "console/kept_file.h"

#include "console/excerpt.h"

std::string explainKeptScenarioFile(std::string_view name) {
    return "The complete scenario file is kept as " + escapeForConsole(name) + "; the skip report is not.\n";
}
