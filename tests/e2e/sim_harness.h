// Runs the headless hub in-process on a script and keeps what it printed, for tests that read the hub the
// way an outside check does (events and `state:` lines).
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "main/runtime.h"
#include "main/sim.h"
#include "support/temp_dir.h"

namespace qm::test {

class SimHarness {
public:
    explicit SimHarness(std::string data_dir = "");
    ~SimHarness();

    // Runs commands (one a line); returns the lines printed while they ran. Fails the test on a command
    // the sim rejects.
    std::vector<std::string> run(const std::string& script);
    // Runs a script that is expected to be rejected; returns the sim's error text.
    std::string run_expecting_error(const std::string& script);
    nlohmann::json state();  // runs `dump` and parses it
    // Starts offline and runs until the built-in catalogue is up and the level screen shows (3.1 s).
    void start_offline() { run("offline\nstart\nwait 3.2"); }

    const std::string& data_dir() const { return data_; }
    std::string save_file() const { return data_ + "/Quillmoor.txt"; }
    Sim& sim() { return *sim_; }

    // The lines of `lines` that start with `prefix`.
    static std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix);
    static bool contains(const std::vector<std::string>& lines, const std::string& line);
    // Index of the first line equal to `line` at or after `from`, or -1.
    static long index_of(const std::vector<std::string>& lines, const std::string& line, long from = 0);

private:
    TempDir temp_;
    std::string data_;
    std::ostringstream out_;
    std::size_t consumed_ = 0;
    std::unique_ptr<Sim> sim_;
};

// The project's scene and settings files.
std::string project_scene();
std::string project_settings();

}  // namespace qm::test
