#pragma once

// What a person at a terminal is told of the command line itself: the words it ignored, the option a
// misspelt name may have meant, a log typed at the terminal, the names of the outputs that standard
// output did not take.

#include <span>
#include <string>
#include <string_view>

// "b.log -o ../out: ignored; the options end at the first word that is no option", and where the first
// word looks like a second log, where README shows runs of many logs; with its line feed.
std::string ignoredWordsNote(std::span<const std::string> words, bool endedAtDoubleDash);

// "did you mean --any-layout?" and a line feed.
std::string nearNameNote(std::string_view nearestName);

// Told once when the log is standard input and standard input is the terminal itself.
#ifdef _WIN32
inline constexpr std::string_view kTypedLogNote =
    "Reading the log from what is typed here, until Ctrl+Z then Enter.\n";
#else
inline constexpr std::string_view kTypedLogNote = "Reading the log from what is typed here, until Ctrl+D.\n";
#endif

// Told when standard output failed (a full disk) after both files were kept.
inline constexpr std::string_view kNamesNotPrinted =
    "Standard output failed: the names of the files made could not be printed. Both files are complete "
    "and kept.\n";
