/*
 * Checks the conversion between a save record and its JSON in both directions. Each test starts
 * from the complete document that full() builds, then alters the JSON before reading it or the
 * record before printing it. Reading must fail with a message on a missing, unknown or mistyped
 * member, though a list may leave out its capacity and version.
 */
#include "app/save/save_json.h"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

json full() {
    return json::parse(R"({
        "current_game_version": [0, 1, 0],
        "game_locker": [0, 1],
        "recent_games_arr": {"items": [3, 5], "capacity": 8, "version": 9},
        "complete_games_arr": {"items": []},
        "resume": false, "Coins": 50, "unlocked_game_cnt": 1, "sound_val": 2, "vfx_sound": 1})");
}

TEST(SaveJson, ReadsTheShapeAndDerivesMissingListFields) {
    auto s = qm::save_from_json(full());
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->recent_games_arr->capacity(), 8);
    EXPECT_EQ(s->recent_games_arr->version(), 9);
    EXPECT_EQ(s->complete_games_arr->capacity(), 0);

    json j = full();
    // Assigning replaces the whole list object, so the 8 and 9 from full() are gone and both
    // values must come from the five items.
    j["recent_games_arr"] = json::parse(R"({"items": [1, 2, 3, 4, 5]})");
    auto derived = qm::save_from_json(j);
    ASSERT_TRUE(derived) << derived.error();
    EXPECT_EQ(derived->recent_games_arr->capacity(), 8);
    EXPECT_EQ(derived->recent_games_arr->version(), 5);
}

TEST(SaveJson, PrintsMembersByNameInRecordOrder) {
    auto s = qm::save_from_json(full());
    ASSERT_TRUE(s) << s.error();
    s->current_game_version.reset();
    s->vfx_sound.reset();
    // Both fields were reset, but only the one named here prints as null; vfx_sound is left out
    // altogether.
    auto j = qm::save_to_json(*s, {"current_game_version"});
    EXPECT_EQ(j.dump(),
              R"({"current_game_version":null,"game_locker":[0,1],)"
              R"("recent_games_arr":{"items":[3,5],"capacity":8,"version":9},)"
              R"("complete_games_arr":{"items":[],"capacity":0,"version":0},)"
              R"("resume":false,"Coins":50,"unlocked_game_cnt":1,"sound_val":2})");
}

TEST(SaveJson, RefusesIncompleteOrWrongInput) {
    for (const char* patch : {R"({"Coins": null})", R"({"Coins": "50"})", R"({"Coins": 4294967296})",
                              R"({"resume": 0})", R"({"Coin": 1})", R"({"game_locker": [1, "x"]})",
                              R"({"recent_games_arr": {"items": [1, 2], "capacity": 1}})",
                              R"({"recent_games_arr": [1, 2]})"}) {
        json j = full();
        // Objects merge member by member: the list patched to capacity 1 keeps version 9 and fails
        // for holding two items, while "Coin" arrives as an extra member beside "Coins".
        j.merge_patch(json::parse(patch));
        if (std::string(patch) == R"({"Coins": null})") j["Coins"] = nullptr;  // merge_patch removes nulls
        const auto refused = qm::save_from_json(j);
        EXPECT_FALSE(refused) << patch;
        EXPECT_FALSE(refused.error().empty()) << patch;
    }
    json j = full();
    j.erase("sound_val");
    const auto missing = qm::save_from_json(j);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("sound_val"), std::string::npos);
}

}  // namespace
