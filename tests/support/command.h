// Runs a shell command line for the command-line tests: its exit status and what it wrote on standard output
// and standard error.
#pragma once

#include <string>

namespace qm::test {

struct CommandRun {
    int status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

CommandRun run_command(const std::string& command_line);

}  // namespace qm::test
