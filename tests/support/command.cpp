/*
 * Captures a command's two output streams separately: standard output comes through a pipe, while
 * standard error goes to a temporary file, so neither can stall the other.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace qm::test {

CommandRun run_command(const std::string& command_line) {
    TempDir temp;
    const std::string cmd = command_line + " 2>'" + (temp / "err.txt") + "'";
    CommandRun r;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
        // pclose waits for the shell to end before err.txt is read.
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream in(temp / "err.txt");
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

}  // namespace qm::test
