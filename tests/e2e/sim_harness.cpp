/*
 * Drives a Sim inside the test process. Its output gathers in one stream that is never cleared;
 * `consumed_` marks how much has been handed out, so each run returns only the new lines. state()
 * is itself a run of `dump`, so it moves that mark too.
 */
#include "e2e/sim_harness.h"

#include <gtest/gtest.h>

namespace qm::test {

std::string project_scene() { return std::string(QM_SOURCE_DIR) + "/assets/scene.json"; }
std::string project_settings() { return std::string(QM_SOURCE_DIR) + "/assets/settings.json"; }

// `temp_` is declared before `data_`, so its path exists when it serves as the default folder.
SimHarness::SimHarness(std::string data_dir) : data_(data_dir.empty() ? temp_.path() : std::move(data_dir)) {
    sim_ = std::make_unique<Sim>(SimConfig{data_, project_scene(), project_settings()}, out_);
}

SimHarness::~SimHarness() { sim_.reset(); }

std::vector<std::string> SimHarness::run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream err;
    int status = sim_->run(in, err);
    EXPECT_EQ(status, 0) << err.str();
    std::string all = out_.str();
    std::string fresh = all.substr(consumed_);
    consumed_ = all.size();
    std::vector<std::string> lines;
    std::istringstream split(fresh);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    return lines;
}

std::string SimHarness::run_expecting_error(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream err;
    int status = sim_->run(in, err);
    EXPECT_EQ(status, 2);
    // Output of the rejected script is skipped, so the next run does not return it as its own.
    consumed_ = out_.str().size();
    return err.str();
}

nlohmann::json SimHarness::state() {
    auto lines = run("dump");
    // Searches from the end, so the newest state line wins; 7 is the length of `state: `.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind("state: ", 0) == 0) return nlohmann::json::parse(it->substr(7));
    ADD_FAILURE() << "no state line";
    return {};
}

std::vector<std::string> SimHarness::with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

bool SimHarness::contains(const std::vector<std::string>& lines, const std::string& line) {
    return index_of(lines, line) >= 0;
}

// Only whole lines match, not prefixes.
long SimHarness::index_of(const std::vector<std::string>& lines, const std::string& line, long from) {
    for (long i = from; i < static_cast<long>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)] == line) return i;
    return -1;
}

}  // namespace qm::test
