// The save record of the hub (Global+SaveData) and its file codec: for writing, one fixed MS-NRBF byte layout
// (the same members in the same order every time), and for loading, a general MS-NRBF reader. Pure bytes in, bytes out: no file access here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/save/int_list.h"

namespace qm {

// Members carry the names the save file gives them. An empty optional means "the stream did not hold it"
// (absent, or stored as null); the writer needs every member present.
struct SaveData {
    std::optional<std::vector<std::int32_t>> current_game_version;
    std::optional<std::vector<std::int32_t>> game_locker;
    std::optional<IntList> recent_games_arr;
    std::optional<IntList> complete_games_arr;
    std::optional<bool> resume;
    std::optional<std::int32_t> Coins;
    std::optional<std::int32_t> unlocked_game_cnt;
    std::optional<std::int32_t> sound_val;
    std::optional<std::int32_t> vfx_sound;

    friend bool operator==(const SaveData&, const SaveData&) = default;
};

// The writer's class name of the root record.
inline constexpr std::string_view kSaveClassName = "Global+SaveData";

struct DecodeResult {
    std::optional<SaveData> save;          // the record, when the stream could be read
    std::string error;                     // why not, otherwise
    std::vector<std::string> null_members; // members of the record that the stream held as null

    explicit operator bool() const { return save.has_value(); }
};

// The stream the hub writes, record by record. `library_name` is the code library's name; ", Version=0.0.0.0,
// Culture=neutral, PublicKeyToken=null" is appended. Throws std::invalid_argument when a member is missing.
std::vector<std::uint8_t> encode_save(const SaveData& save, std::string_view library_name);

// Reads any MS-NRBF stream whose root is a "Global+SaveData" object. Never throws; memory stays within a
// small multiple of the input size whatever the input holds.
DecodeResult decode_save(std::span<const std::uint8_t> bytes);

}  // namespace qm
