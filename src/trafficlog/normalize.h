#pragma once

#include <string>

#include "trafficlog/scenario_line.h"

// Rewrites the fields of one accepted traffic line in place: the verdict, the cleared placeholders, the
// destination exchange, the protocol check and the notes in `description`. A description with notes is
// built in `descriptionBuffer`, which must outlive the use of `line`.
void normalizeRecord(ScenarioLine& line, std::string& descriptionBuffer);
