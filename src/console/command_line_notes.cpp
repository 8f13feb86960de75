#include "console/command_line_notes.h"

#include "console/excerpt.h"

namespace {

// A word as a person would type it again: in single quotes when it is empty or holds a blank.
std::string wordShown(std::string_view word) {
    std::string shown = escapeForConsole(word);
    if (!word.empty() && word.find_first_of(" \t") == std::string_view::npos) return shown;
    shown.insert(shown.begin(), '\'');
    shown.push_back('\'');
    return shown;
}

}  // namespace

std::string ignoredWordsNote(std::span<const std::string> words, bool endedAtDoubleDash) {
    if (words.empty()) return {};
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text.push_back(' ');
        text.append(wordShown(word));
    }
    if (endedAtDoubleDash) return text + ": ignored; the options end at --\n";
    text += ": ignored; the options end at the first word that is no option";
    // A word without a dash where an option was expected is most often a second log.
    if (!words.front().empty() && !words.front().starts_with('-'))
        text += "; one log a run: see Many logs in a batch in README";
    return text + "\n";
}

std::string nearNameNote(std::string_view nearestName) {
    std::string text = "did you mean ";
    return text.append(nearestName).append("?\n");
}
