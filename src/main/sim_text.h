// The words of a sim script line, and the number readers its commands share.
#pragma once

#include <string>
#include <vector>

namespace qm {

struct SimLine {
    std::vector<std::string> args;  // the words after the command
    std::string rest;               // the line after the command, as written
};

SimLine split_line(const std::string& line, std::string& command);
// Everything after the first `words` words of `line`, leading blanks dropped.
std::string rest_after(const std::string& line, int words);
// Whole text as a number; false when anything is left over (or, for a double, it is not finite).
bool parse_long(const std::string& text, long& out);
bool parse_double(const std::string& text, double& out);

}  // namespace qm
