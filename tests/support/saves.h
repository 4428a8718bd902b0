// Save files for tests that lay out a data folder: a whole record as the hub writes it, and writing it there.
#pragma once

#include <string>

#include "app/save/save_record.h"

namespace qm::test {

// A save as the hub writes it, with games 1 .. `installed` recorded at `version`.
SaveData save_with_games(int installed, int version);
// Writes `save` as the save file of the data folder `data` (fails the running test on error).
void write_save(const std::string& data, const SaveData& save);

}  // namespace qm::test
