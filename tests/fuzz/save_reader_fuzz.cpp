// The save reader on any bytes: never a crash, and a record it reads whole writes back to a stream that
// reads as the same record.
#include <cstdint>
#include <cstdlib>

#include "app/save/save_json.h"
#include "app/save/save_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::DecodeResult result = qm::decode_save({data, size});
    if (!result) return 0;
    (void)qm::save_to_json(*result.save, result.null_members);
    const qm::SaveData& s = *result.save;
    const bool complete = s.current_game_version && s.game_locker && s.recent_games_arr && s.complete_games_arr &&
                          s.resume && s.Coins && s.unlocked_game_cnt && s.sound_val && s.vfx_sound;
    if (!complete) return 0;
    qm::DecodeResult again = qm::decode_save(qm::encode_save(s, "Quillmoor"));
    if (!again || !(*again.save == s)) std::abort();  // what the hub writes it must read back unchanged
    return 0;
}
