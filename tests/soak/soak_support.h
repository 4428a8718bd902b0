// What the soak tests share: quillmoor-sim run as a child process (its exit, its output, its peak memory, a
// wall-clock bound), installed games and save files laid out on disk.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/saves.h"

namespace qm::test {

struct SimChild {
    int status = -1;           // exit status; -1 when killed or timed out
    bool timed_out = false;
    long peak_rss_kib = 0;     // the sim's peak resident memory (its high-water mark, sampled while it runs)
    std::vector<std::string> lines;  // what it printed
};

// Runs quillmoor-sim on `script` with `data` as its data folder; kills it after `max_seconds` of wall time.
SimChild run_sim_child(const std::string& data, const std::string& script, int max_seconds = 120);

// A game's files as its package `version` unpacks them (a page and a "Build" folder, tagged).
std::map<std::string, std::string> game_files(int game, int version);
// Writes the files under `folder`.
void lay_out(const std::string& folder, const std::map<std::string, std::string>& files);
// `base` with `over` laid on top (what unpacking a package over an installed game leaves).
std::map<std::string, std::string> overlay(std::map<std::string, std::string> base,
                                           const std::map<std::string, std::string>& over);


// The remote configuration offering games 1 .. addresses.size() at `version`, each from its one address.
std::string config_offering(const std::vector<std::string>& addresses, int version);

// The lines of `lines` that start with `prefix`.
std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix);
bool has_line(const std::vector<std::string>& lines, const std::string& line);
// Names in `folder` that start with "." and hold ".tmp-" (what an interrupted crash-safe write leaves).
std::vector<std::string> temporaries_in(const std::string& folder);

// Number from the environment (a longer soak by hand), else `fallback`.
long soak_count(const char* variable, long fallback);

}  // namespace qm::test
