/*
 * Builds a save record in memory and stores it, encoded, in a data folder.
 */
#include "support/saves.h"

#include <gtest/gtest.h>

#include "platform/fs/files.h"

namespace qm::test {

SaveData save_with_games(int installed, int version) {
    SaveData d;
    // Slots are indexed by game number and slot 0 stays 0, so `installed` may be at most 100. With
    // 3 games at version 2, slots 1 to 3 hold 2.
    d.current_game_version = std::vector<std::int32_t>(101, 0);
    for (int n = 1; n <= installed; ++n) (*d.current_game_version)[static_cast<std::size_t>(n)] = version;
    d.game_locker = std::vector<std::int32_t>(26, 0);
    (*d.game_locker)[1] = 1;
    d.recent_games_arr = IntList();
    d.complete_games_arr = IntList();
    d.resume = false;
    d.Coins = 50;
    d.unlocked_game_cnt = 1;
    d.sound_val = 1;
    d.vfx_sound = 1;
    return d;
}

void write_save(const std::string& data, const SaveData& save) {
    DiskFiles files;
    ASSERT_TRUE(files.write_atomic(data + "/Quillmoor.txt", encode_save(save, "Quillmoor")));
}

}  // namespace qm::test
