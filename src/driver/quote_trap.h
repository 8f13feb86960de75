#pragma once

// Windows splits a command line so that a backslash before a quote makes the quote literal: in
// -o "runs\a\" -f traffic.log the value of -o runs to the line's end, quote and options included.
// No Windows name holds a double quote, so an argument that does is this mistake, and the run says so.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One sentence, without a line feed, for the first argument after the program's name that holds a
// double quote where names never hold one; nothing for any other command line.
std::optional<std::string> quoteTrapNote(const std::vector<std::string>& args);

// The note for `value`, whose first double quote is where the user's closing quote was meant to be.
std::string quoteTrapNoteFor(std::string_view value);
