#pragma once

// Telling a person that another program held one of the run's files open, so that the run failed: which
// file it is, and whether it is still there to be deleted.

#include <string>

#include "scenario/output_commit.h"

// Two lines, each with its line feed.
std::string explainFileInUse(const FileInUse& held);
