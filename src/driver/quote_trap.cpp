/*
 * Builds a one-sentence note when an argument holds a double quote on a platform whose names never
 * hold one, suggesting the value that was meant.
 */
#include "driver/quote_trap.h"

#include "console/excerpt.h"
#include "platform/platform.h"

std::string quoteTrapNoteFor(std::string_view value) {
    // For the value runs\a" -f x, this keeps runs\a, with any backslashes before the quote
    // removed, and the note suggests "runs\a" or "runs\a\\".
    std::string_view meant = value.substr(0, value.find('"'));
    while (meant.ends_with('\\')) meant.remove_suffix(1);
    const std::string name = escapeForConsole(meant);
    std::string text = "'";
    text.append(escapeForConsole(value));
    text.append("' holds a double quote: a backslash before a closing quote makes the quote part of the value; ");
    text.append("write \"").append(name).append("\" or \"").append(name).append("\\\\\"");
    return text;
}

std::optional<std::string> quoteTrapNote(const std::vector<std::string>& args) {
    if (!platform::kNamesNeverHoldQuotes) return std::nullopt;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].find('"') != std::string::npos) return quoteTrapNoteFor(args[i]);
    return std::nullopt;
}
