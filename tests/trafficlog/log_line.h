#pragma once

#include <map>
#include <string>

// A log line of `count` fields: field i is "f<i>" unless `values` says otherwise; field 3 is TRAFFIC.
inline std::string logLine(const std::map<int, std::string>& values = {}, int count = 65) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += ',';
        if (auto it = values.find(i); it != values.end())
            line += it->second;
        else if (i == 3)
            line += "TRAFFIC";
        else
            line.append("f").append(std::to_string(i));  // not "f" + ...: GCC 12 -O3 warns falsely (-Wrestrict)
    }
    return line;
}
