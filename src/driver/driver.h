#pragma once

#include <string>
#include <vector>

// One run of the program on its argument list; gives the exit status.
int runDriver(const std::vector<std::string>& args);
