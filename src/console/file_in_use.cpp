#include "console/file_in_use.h"

#include "platform/platform.h"

std::string explainFileInUse(const FileInUse& held) {
    std::string text = held.name;
    text.append(held.scenarioFile ? ", the scenario file" : ", the skip report")
        .append(
            " of this run, is held open by another program (often a virus scanner, an indexer or a sync"
            " client), so it could not be renamed\n");
    // The run has tried to remove it; what another program holds may outlast the run.
    if (platform::regularFileSize(held.name))
        text.append(held.name).append(" is still there: delete it once that program lets go of it, then run again\n");
    else
        text.append("run again once that program lets go of it\n");
    return text;
}
