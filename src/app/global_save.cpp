// Global's save file: one MS-NRBF record in the data folder, rewritten whole (crash-safely) on every save.
#include <algorithm>

#include "app/global.h"
#include "app/save/save_record.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/device/device.h"
#include "platform/fs/files.h"
#include "platform/settings/settings.h"

using namespace qm;

namespace {

std::string library_name(const Services& s) {
    return s.settings ? s.settings->get("save_library_name", "Quillmoor") : "Quillmoor";
}

// The rest of the hub indexes these arrays by game number: a shorter stored array is brought to length.
void pad(std::vector<std::int32_t>& values, std::size_t length) {
    if (values.size() < length) values.resize(length, 0);
}

// The play flow never puts a game in the recent list twice, but a save from elsewhere may: the first (most
// recent) place of each game counts. Capacity and counter stay as stored, so an unchanged list saves back the same.
IntList without_repeats(const IntList& list) {
    std::vector<std::int32_t> items;
    for (std::int32_t v : list.items())
        if (std::find(items.begin(), items.end(), v) == items.end()) items.push_back(v);
    if (items.size() == list.items().size()) return list;
    return IntList::from_loaded(std::move(items), list.capacity(), list.version());
}

}  // namespace

std::string Global::save_path() const {
    return path_join(services().device->data_folder(), game_name + ".txt");
}

void Global::LoadGame() {
    Files& files = *services().files;
    const std::string path = save_path();
    if (!files.file_exists(path)) {
        debug_log("There is no save data!");
        return;
    }
    auto bytes = files.read_all(path);
    DecodeResult result = bytes ? decode_save(*bytes) : DecodeResult{std::nullopt, "cannot be read", {}};
    if (!result) {
        // A damaged file must not stop the start-up: keep it for inspection, start from the initial values.
        files.remove_file(path + ".bad");
        std::string fate = concat("kept as ", path, ".bad");
        if (!files.rename(path, path + ".bad"))
            fate = files.remove_file(path) ? concat("it could not be kept as ", path, ".bad and was removed")
                                           : concat("it could be neither kept as ", path, ".bad nor removed");
        debug_error(concat("save file ", path, " cannot be read (", result.error, "); ", fate,
                           ", starting from the initial values"));
        SaveGame();
        return;
    }
    SaveData& d = *result.save;
    if (d.recent_games_arr) recent_games_arr = without_repeats(*d.recent_games_arr);
    if (d.complete_games_arr) complete_games_arr = *d.complete_games_arr;
    if (d.game_locker) {
        game_locker = *d.game_locker;
        pad(game_locker, 26);
    }
    if (d.resume) resume = *d.resume;
    if (d.current_game_version) {
        current_game_version = *d.current_game_version;
        pad(current_game_version, 101);
    }
    if (d.Coins) Coins = *d.Coins;
    if (d.unlocked_game_cnt) unlocked_game_cnt = *d.unlocked_game_cnt;
    if (d.sound_val) sound_val = (*d.sound_val >= 1 && *d.sound_val <= 3) ? *d.sound_val : 1;
    if (d.vfx_sound) vfx_sound = *d.vfx_sound;
}

void Global::SaveGame() {
    SaveData d;
    d.current_game_version = current_game_version;
    d.game_locker = game_locker;
    d.recent_games_arr = recent_games_arr;
    d.complete_games_arr = complete_games_arr;
    d.resume = resume;
    d.Coins = Coins;
    d.unlocked_game_cnt = unlocked_game_cnt;
    d.sound_val = sound_val;
    d.vfx_sound = vfx_sound;
    const std::string path = save_path();
    if (!services().files->write_atomic(path, encode_save(d, library_name(services()))))
        debug_error(concat("SaveGame: ", path, " could not be written; the previous file stays"));
}

void Global::ResetData() {
    Files& files = *services().files;
    const std::string path = save_path();
    if (!files.file_exists(path)) return;
    files.remove_file(path);
    game_locker.assign(26, 0);
    game_locker[1] = 1;
    recent_games_arr = IntList();
    complete_games_arr = IntList();
    sound_val = 1;
    unlocked_game_cnt = 1;
    Coins = 20;
    resume = false;
    vfx_sound = 1;
    current_game_version.assign(101, 0);
    current_game_version[1] = 1;
    debug_log("Data reset complete!");
}
