// The games a package carries with it: the content tree's pages and its configuration document, installed
// into the data folder at start as an installed version of each game that has none, so that a hub with no
// server plays them and the online walk updates them like any other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {
class Files;
}

// Copies "BUNDLE/pages/GameN" to "DATA/GameN" for every game the bundle's "remote-config.json" versions (in
// First_Zip) that has no version recorded in `versions` (index N) or no "Build" folder installed, and
// records that version there. Each tree is made durable and sealed (as an update's is) before it is renamed
// into place, and the data folder synced before this returns, so the caller saves the versions last.
// Returns how many games it installed; a bundle that is missing or unreadable installs nothing.
int install_bundled_games(qm::Files& files, const std::string& bundle, const std::string& data_folder,
                          std::vector<std::int32_t>& versions);
