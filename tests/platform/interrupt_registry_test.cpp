// The names an interruption removes: each registered name is removed once, whatever was added and taken
// out before, and a name taken out and added again (the skip report giving back a taken name and then
// claiming the next second's) is registered again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/interrupt_slots.h"

namespace {

using platform::FileName;
using platform::InterruptRegistry;
using SystemText = std::basic_string<platform::SystemChar>;

// The names the handler would remove, in the order it meets them.
std::vector<SystemText> removedOnInterrupt(InterruptRegistry& registry) {
    std::vector<SystemText> removed;
    registry.removeAllAndHold([&](const platform::SystemChar* path) { removed.emplace_back(path); });
    registry.release();  // a test goes on after the handler has run
    return removed;
}

TEST(InterruptRegistry, RemovesWhatIsRegisteredAfterAnyAddsAndRemoves) {
    // Steps on the names "a", "b", "c": +N adds name N, -N removes it.
    const struct {
        const char* what;
        std::vector<int> steps;
        std::string removed;  // the names the handler removes, newest first
    } cases[] = {
        {"nothing registered", {}, ""},
        {"one name", {+1}, "a"},
        {"added twice, registered once", {+1, +1}, "a"},
        {"added, removed", {+1, -1}, ""},
        {"added, removed, added", {+1, -1, +1}, "a"},
        {"the newest removed and added again", {+1, +2, -2, +2}, "ba"},
        {"the oldest removed and added again", {+1, +2, -1, +1}, "ab"},
        {"the middle one removed", {+1, +2, +3, -2}, "ca"},
        {"the middle one removed and added again", {+1, +2, +3, -2, +2}, "bca"},
        {"removed twice, added again", {+1, +2, -1, -1, +1}, "ab"},
        {"a name never added removed, then added", {+1, -2, +2}, "ba"},
        {"all removed", {+1, +2, +3, -3, -1, -2}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileName names[] = {platform::fileNameFor("a"), platform::fileNameFor("b"), platform::fileNameFor("c")};
        InterruptRegistry registry;
        for (int step : c.steps) {
            if (step > 0) registry.add(names[step - 1]);
            else registry.remove(names[-step - 1]);
        }
        std::vector<SystemText> want;
        for (char name : c.removed) want.push_back(platform::fileNameFor(std::string(1, name)).system);
        EXPECT_EQ(removedOnInterrupt(registry), want);
    }
}

}  // namespace
