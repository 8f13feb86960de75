/*
 * Checks platform::consoleClosesWithProcess, which is true only when the view's count is 1, as for
 * a double-clicked program, and all four flags are true. The count is 2 or more when the program
 * is started from a shell and 0 when there is no console. Any single false flag (an unusual
 * console, or redirected input, output or errors) gives false.
 */
#include "platform/own_console.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleClosesWithProcess, OnlyAloneOnAConsoleWithEveryStreamOnIt) {
    const struct {
        const char* what;
        platform::ConsoleView view;
        bool closes;
    } cases[] = {
        {"double-clicked", {1, true, true, true, true}, true},
        {"started from cmd or PowerShell", {2, true, true, true, true}, false},
        {"a shell and a pipeline", {3, true, true, true, true}, false},
        {"no console, or the count failed", {0, true, true, true, true}, false},
        {"a scheduled task, a service, a terminal under Wine", {1, false, true, true, true}, false},
        {"input redirected", {1, true, false, true, true}, false},
        {"output redirected", {1, true, true, false, true}, false},
        {"errors redirected", {1, true, true, true, false}, false},
        {"detached", {0, false, false, false, false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::consoleClosesWithProcess(c.view), c.closes) << c.what;
}

}  // namespace
