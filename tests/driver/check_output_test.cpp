/*
 * Checks that a CheckListing attached to a ConversionInput through listInto gathers, in its
 * pending text, one line for each malformed or suspect line reported, in the order reported. The
 * test feeds reports straight to the input with onPassedOver and onSuspectLine and compares the
 * whole plain listing, and then the same reports as one JSON object a line.
 */
#include "driver/check_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both field counts get the same number, and each cause then follows from empty and anyLayoutReads
// alone: an empty line, a line that --any-layout could read, or otherwise the plain demand for 65.
LineFault faultOf(std::size_t fields, bool empty = false, bool anyLayoutReads = false) {
    LineFault fault;
    fault.fields = fields;
    fault.fieldsQuotedAsOne = fields;
    fault.empty = empty;
    fault.anyLayoutReads = anyLayoutReads;
    return fault;
}

// The listing of malformed and suspect lines told in one order, in the plain or the JSON form.
std::string listed(bool json) {
    LogSource log;
    ConversionInput input{log};
    CheckListing listing;
    listing.json = json;
    listInto(listing, input);
    input.onPassedOver(2, {1, 0, faultOf(1, true)});
    input.onPassedOver(3, {2, 0, faultOf(1, true)});  // the same fault: the cause made once serves again
    input.onPassedOver(4, {3, 0, faultOf(64, false, true)});
    // The expected texts show the 50 coming from the reported fields and the 46 from the last
    // argument.
    input.onSuspectLine(7, {6, 50, 0, ""}, 46);
    input.onPassedOver(9, {8, 0, faultOf(1)});
    return listing.pending;
}

TEST(CheckListing, EachLineInTheOrderToldPlainAndAsOneJsonObjectALine) {
    EXPECT_EQ(listed(false),
              "line 2: 1 field: the line is empty\n"
              "line 3: 1 field: the line is empty\n"
              "line 4: 64 fields: a line must have 65; --any-layout reads this layout\n"
              "line 7: suspect: 50 fields where the log's traffic lines have 46\n"
              "line 9: 1 field: a line must have exactly 65\n");
    EXPECT_EQ(listed(true),
              R"({"type":"malformed","line":2,"fields":1,"cause":"the line is empty"})" "\n"
              R"({"type":"malformed","line":3,"fields":1,"cause":"the line is empty"})" "\n"
              R"({"type":"malformed","line":4,"fields":64,"cause":"a line must have 65; --any-layout reads this layout"})" "\n"
              R"({"type":"suspect","line":7,"fields":50,"cause":"50 fields where the log's traffic lines have 46"})" "\n"
              R"({"type":"malformed","line":9,"fields":1,"cause":"a line must have exactly 65"})" "\n");
}

}  // namespace
