/*
 * Converts the save record to JSON and back. Writing goes member by member through one helper, and
 * the order of those calls is the order of the keys, since ordered_json keeps insertion order.
 * Reading first checks the set of keys, then converts each member through helpers that carry its
 * path. A helper that meets a bad value throws Bad, which save_from_json turns into the returned
 * Error.
 */
#include "app/save/save_json.h"

#include <algorithm>
#include <limits>

namespace qm {
namespace {

nlohmann::ordered_json list_json(const IntList& list) {
    nlohmann::ordered_json j;
    j["items"] = list.items();
    j["capacity"] = list.capacity();
    j["version"] = list.version();
    return j;
}

struct Bad {
    std::string message;
};

// A number written with a fraction, even 3.0, is stored as floating point and is refused here.
std::int32_t to_int32(const nlohmann::ordered_json& j, const std::string& what) {
    if (!j.is_number_integer()) throw Bad{what + " must be an integer"};
    // Unsigned values need their own check: read as int64, 18446744073709551615 would become -1
    // and pass the range test below.
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw Bad{what + " is out of the 32-bit range"};
        return static_cast<std::int32_t>(u);
    }
    auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw Bad{what + " is out of the 32-bit range"};
    return static_cast<std::int32_t>(v);
}

std::vector<std::int32_t> to_ints(const nlohmann::ordered_json& j, const std::string& what) {
    if (!j.is_array()) throw Bad{what + " must be an array of integers"};
    std::vector<std::int32_t> out;
    out.reserve(j.size());
    // The index goes into the path, so a bad third entry is reported as "game_locker[2] must be an
    // integer".
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(to_int32(j[i], what + "[" + std::to_string(i) + "]"));
    return out;
}

IntList to_list(const nlohmann::ordered_json& j, const std::string& what) {
    if (!j.is_object() || !j.contains("items")) throw Bad{what + " must be an object with \"items\""};
    for (const auto& [key, value] : j.items())
        if (key != "items" && key != "capacity" && key != "version") throw Bad{what + " has an unknown key " + key};
    // Inserting the items one by one yields the defaults for the two optional keys: five items
    // give capacity 8 (4, then doubled) and version 5.
    IntList built;
    for (std::int32_t v : to_ints(j["items"], what + ".items")) built.push_back(v);
    std::int32_t capacity = j.contains("capacity") ? to_int32(j["capacity"], what + ".capacity") : built.capacity();
    std::int32_t version = j.contains("version") ? to_int32(j["version"], what + ".version") : built.version();
    // Checked before from_loaded, which would quietly raise a capacity that is too small: three
    // items with capacity 2 are an error here.
    if (capacity < built.size()) throw Bad{what + ".capacity is smaller than the number of items"};
    return IntList::from_loaded(built.items(), capacity, version);
}

}  // namespace

nlohmann::ordered_json save_to_json(const SaveData& s, const std::vector<std::string>& null_members) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    auto put = [&](const char* name, const auto& member, auto convert) {
        if (member) {
            // An empty list or a zero still counts as present; only an empty optional goes on to
            // the null check.
            j[name] = convert(*member);
        } else if (std::find(null_members.begin(), null_members.end(), name) != null_members.end()) {
            j[name] = nullptr;
        }
    };
    auto same = [](const auto& v) { return nlohmann::ordered_json(v); };
    put("current_game_version", s.current_game_version, same);
    put("game_locker", s.game_locker, same);
    put("recent_games_arr", s.recent_games_arr, list_json);
    put("complete_games_arr", s.complete_games_arr, list_json);
    put("resume", s.resume, same);
    put("Coins", s.Coins, same);
    put("unlocked_game_cnt", s.unlocked_game_cnt, same);
    put("sound_val", s.sound_val, same);
    put("vfx_sound", s.vfx_sound, same);
    return j;
}

Expected<SaveData> save_from_json(const nlohmann::ordered_json& j) {
    static const char* const names[] = {"current_game_version", "game_locker", "recent_games_arr",
                                        "complete_games_arr", "resume", "Coins", "unlocked_game_cnt",
                                        "sound_val", "vfx_sound"};
    try {
        if (!j.is_object()) throw Bad{"the save record must be a JSON object"};
        // Unknown keys are looked for before missing ones, so a misspelled member is reported
        // under the name the user typed.
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            if (std::find_if(std::begin(names), std::end(names), [&](const char* n) { return key == n; }) ==
                std::end(names))
                throw Bad{"unknown member " + key};
        }
        // Null counts as missing, so the output for a record with absent or null members is
        // refused here. The later lookups rely on this check, because operator[] on a const object
        // requires the key to exist.
        for (const char* name : names)
            if (!j.contains(name) || j[name].is_null()) throw Bad{std::string("member ") + name + " is missing"};

        SaveData s;
        s.current_game_version = to_ints(j["current_game_version"], "current_game_version");
        s.game_locker = to_ints(j["game_locker"], "game_locker");
        s.recent_games_arr = to_list(j["recent_games_arr"], "recent_games_arr");
        s.complete_games_arr = to_list(j["complete_games_arr"], "complete_games_arr");
        if (!j["resume"].is_boolean()) throw Bad{"resume must be true or false"};
        s.resume = j["resume"].get<bool>();
        s.Coins = to_int32(j["Coins"], "Coins");
        s.unlocked_game_cnt = to_int32(j["unlocked_game_cnt"], "unlocked_game_cnt");
        s.sound_val = to_int32(j["sound_val"], "sound_val");
        s.vfx_sound = to_int32(j["vfx_sound"], "vfx_sound");
        return s;
    } catch (const Bad& e) {
        return Error{e.message};
    }
}

}  // namespace qm
