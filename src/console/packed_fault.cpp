/*
 * Builds the one-line account of a compressed log that stops early or is damaged. It gives the
 * log's name as shown on the console, the byte of the file and the last unpacked line reached,
 * then the advice to copy it again. Any kind other than CutShort is worded as damage.
 */
#include "console/packed_fault.h"

#include "console/amounts.h"
#include "console/excerpt.h"

std::string logNameOnConsole(std::string_view logName) {
    // Only the name equal to kStandardInputName is replaced; any other name is returned unchanged.
    return logName == kStandardInputName ? std::string("standard input") : std::string(logName);
}

std::string explainPackedFault(std::string_view logName, const PackedDataFailure& failure) {
    const bool cutShort = failure.fault.kind == PackedDataFault::Kind::CutShort;
    std::string text = escapeForConsole(logNameOnConsole(logName));
    text += cutShort ? ": the compressed data ends at byte " : ": the compressed data is damaged at byte ";
    text += countText(failure.fault.fileOffset);
    text += failure.linesBefore == 0 ? std::string(", before the first line of the log")
                                     : ", after line " + countText(failure.linesBefore) + " of the log";
    text += cutShort ? ": the file is incomplete; copy or download it again\n"
                     : ": the file is corrupt; copy or download it again\n";
    return text;
}
