// The writer against the save file byte layout, round trips, and the reader on damaged files.
#include "app/save/save_record.h"

#include <gtest/gtest.h>

#include <random>

#include "save/nrbf_builder.h"
#include "support/saves.h"

namespace {

using qm::IntList;
using qm::SaveData;
using qm::test::Bytes;

const char* const kLibrary = "Quillmoor, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
const char* const kArrayList = "System.Collections.ArrayList";

// The record a first start writes: no game installed, level 1 open.
SaveData first_launch() { return qm::test::save_with_games(0, 0); }

// Records 1 to 7 of the layout table, for the given list sizes, versions and item array ids.
Bytes records_1_to_7(const SaveData& s, std::int32_t complete_items_id) {
    // Written out with literal record bytes so that a mistake in the writer can't hide in the
    // expectation. The members of `s` are dereferenced, so they must all be present. Callers
    // append the item arrays and the end record themselves.
    Bytes b;
    // 1: SerializationHeaderRecord
    b.u8(0).i32(1).i32(-1).i32(1).i32(0);
    // 2: BinaryLibrary
    b.u8(12).i32(2).str(kLibrary);
    // 3: ClassWithMembersAndTypes
    b.u8(5).i32(1).str("Global+SaveData").i32(9);
    for (const char* name : {"current_game_version", "game_locker", "recent_games_arr", "complete_games_arr",
                             "resume", "Coins", "unlocked_game_cnt", "sound_val", "vfx_sound"})
        b.str(name);
    // One code for each of the nine members, in the order of the names. The next line adds the
    // details in the same order: an element type for the two arrays, a class name for the two
    // lists, and a primitive type for the five plain values.
    b.raw({7, 7, 3, 3, 0, 0, 0, 0, 0});
    b.raw({8, 8}).str(kArrayList).str(kArrayList).raw({1, 8, 8, 8, 8});
    b.i32(2);
    // The arrays and lists aren't nested here but referred to by ids 3 to 6; their records follow
    // below in the same order.
    b.u8(9).i32(3).u8(9).i32(4).u8(9).i32(5).u8(9).i32(6);
    b.u8(*s.resume ? 1 : 0).i32(*s.Coins).i32(*s.unlocked_game_cnt).i32(*s.sound_val).i32(*s.vfx_sound);
    // 4, 5: ArraySinglePrimitive
    b.u8(15).i32(3).i32(static_cast<std::int32_t>(s.current_game_version->size())).u8(8);
    for (auto v : *s.current_game_version) b.i32(v);
    b.u8(15).i32(4).i32(static_cast<std::int32_t>(s.game_locker->size())).u8(8);
    for (auto v : *s.game_locker) b.i32(v);
    // 6: SystemClassWithMembersAndTypes
    b.u8(4).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version").raw({5, 0, 0}).raw({8, 8});
    // The recent list's items are in array 7 in every expected file. Size and version are stored
    // beside the reference, since the array itself has as many slots as the capacity.
    b.u8(9).i32(7).i32(s.recent_games_arr->size()).i32(s.recent_games_arr->version());
    // 7: ClassWithId
    b.u8(1).i32(6).i32(5);
    // Names and types aren't repeated, because id 5 points back to the class description of the
    // first list. `complete_items_id` is 7 when both lists share the empty array and 8 when they
    // have one each.
    b.u8(9).i32(complete_items_id).i32(s.complete_games_arr->size()).i32(s.complete_games_arr->version());
    return b;
}

std::vector<std::uint8_t> encode(const SaveData& s) { return qm::encode_save(s, "Quillmoor"); }

TEST(SaveWriter, FirstLaunchFileByteForByte) {
    Bytes expected = records_1_to_7(first_launch(), 7);
    expected.u8(16).i32(7).i32(0);  // 8: the one empty item array both lists share; 9 is absent
    expected.u8(11);                // 10: MessageEnd

    auto bytes = encode(first_launch());
    EXPECT_EQ(bytes, expected.b);
    // Spot checks against the table, independent of the builder.
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 19),
              (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 12, 2}));
    EXPECT_EQ(bytes.back(), 11);
    // The 414 and 114 are the two integer arrays: a head of ten bytes each, then 101 and 26
    // integers of four bytes.
    EXPECT_EQ(bytes.size(), 985u);  // 17 + 70 + 260 + 414 + 114 + 78 + 22 + 9 + 1
}

TEST(SaveWriter, LibraryNameIsTheSettingPlusTheVersionSuffix) {
    std::string name(200, 'q');  // long enough for a two-byte length prefix
    auto bytes = qm::encode_save(first_launch(), name);
    // The suffix has 55 characters, so the full name has 255 and its length is stored as 0xFF,
    // 0x01. These stand at offsets 22 and 23, after the 17-byte header, the record byte and the
    // four-byte id.
    std::size_t full = name.size() + 55;
    ASSERT_GT(bytes.size(), 24 + full);
    EXPECT_EQ(bytes[22], static_cast<std::uint8_t>(full | 0x80));
    EXPECT_EQ(bytes[23], static_cast<std::uint8_t>(full >> 7));
    EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 24 + static_cast<std::ptrdiff_t>(full)),
              name + ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
}

TEST(SaveWriter, FiveRecentsGiveEightSlotsThenNullMultiple256) {
    SaveData s = first_launch();
    // Each number goes in front, so the items are stored as 5, 4, 3, 2, 1. The fifth insertion
    // raises the capacity to 8, which leaves three empty slots for the one counted null record.
    for (int g : {1, 2, 3, 4, 5}) s.recent_games_arr->push_front(g);
    ASSERT_EQ(s.recent_games_arr->capacity(), 8);

    Bytes expected = records_1_to_7(s, 8);
    expected.u8(16).i32(7).i32(8);
    for (int g : {5, 4, 3, 2, 1}) expected.u8(8).u8(8).i32(g);
    expected.u8(13).u8(3);
    expected.u8(16).i32(8).i32(0);
    expected.u8(11);
    EXPECT_EQ(encode(s), expected.b);
}

TEST(SaveWriter, OneNullSlotIsObjectNull) {
    SaveData s = first_launch();
    for (int g : {1, 2, 3}) s.complete_games_arr->push_back(g);

    Bytes expected = records_1_to_7(s, 8);
    expected.u8(16).i32(7).i32(0);  // the never-used recent list keeps its own empty array
    // Three items in a capacity of four leave a single empty slot, which gets the plain null
    // record without a count.
    expected.u8(16).i32(8).i32(4);
    for (int g : {1, 2, 3}) expected.u8(8).u8(8).i32(g);
    expected.u8(10);
    expected.u8(11);
    EXPECT_EQ(encode(s), expected.b);
}

TEST(SaveWriter, EmptiedListKeepsItsSlotsAndLongRunsUseNullMultiple) {
    SaveData s = first_launch();
    // An emptied list with capacity 4 writes its own array of four nulls and no longer shares the
    // empty one. The run of 299 nulls in the other list exceeds what one byte can count, so it
    // takes the record with a four-byte count.
    s.recent_games_arr = IntList::from_loaded({}, 4, 6);         // held items once
    s.complete_games_arr = IntList::from_loaded({9}, 300, 1);    // 299 nulls

    Bytes expected = records_1_to_7(s, 8);
    expected.u8(16).i32(7).i32(4).u8(13).u8(4);
    expected.u8(16).i32(8).i32(300).u8(8).u8(8).i32(9).u8(14).i32(299);
    expected.u8(11);
    EXPECT_EQ(encode(s), expected.b);
}

TEST(SaveWriter, RefusesAMissingMember) {
    SaveData s = first_launch();
    s.vfx_sound.reset();
    EXPECT_THROW(encode(s), std::invalid_argument);
}

// A record that differs from a first start in every member, with negative and extreme values and
// both lists in use. Nine insertions take the recent list to 16 slots; removing index 3 drops the
// 7 and makes the tenth modification.
SaveData varied() {
    SaveData s = first_launch();
    for (int i = 0; i < 101; ++i) (*s.current_game_version)[static_cast<std::size_t>(i)] = i * 3 - 7;
    (*s.game_locker)[5] = 2;
    (*s.game_locker)[25] = -1;
    for (int g : {4, 9, 12, 1, 25, 7, 3, 8, 11}) s.recent_games_arr->push_front(g);
    s.recent_games_arr->remove_at(3);
    s.complete_games_arr->push_back(2);
    s.resume = true;
    s.Coins = 2147483647;
    s.unlocked_game_cnt = -5;
    s.sound_val = 3;
    s.vfx_sound = 0;
    return s;
}

TEST(SaveCodec, RoundTrip) {
    for (const SaveData& s : {first_launch(), varied()}) {
        auto result = qm::decode_save(encode(s));
        ASSERT_TRUE(result) << result.error;
        // The comparison is followed by explicit checks of capacity and version below, so that the
        // varied sample is known to exercise more than default values.
        EXPECT_EQ(*result.save, s);
        EXPECT_TRUE(result.null_members.empty());
    }
    SaveData s = varied();
    EXPECT_EQ(s.recent_games_arr->capacity(), 16);
    EXPECT_EQ(s.recent_games_arr->version(), 10);
}

TEST(SaveCodec, RoundTripKeepsShortArraysAtTheirLength) {
    SaveData s = first_launch();
    // Shorter arrays than a first start writes must come back at their stored length, not padded;
    // an empty array stays present and isn't taken for a missing member.
    s.current_game_version = std::vector<std::int32_t>{1, 2};
    s.game_locker = std::vector<std::int32_t>{};
    auto result = qm::decode_save(encode(s));
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(*result.save->current_game_version, (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(result.save->game_locker->empty());
}

TEST(SaveCodec, EveryCutIsAnError) {
    auto bytes = encode(varied());
    // Tries each proper beginning of the file, from no bytes at all to everything but the end
    // record. Even that last cut must fail, although all the values have been read by then.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto result = qm::decode_save(std::span(bytes.data(), n));
        EXPECT_FALSE(result) << "cut at " << n;
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(SaveCodec, BitFlipsNeverCrash) {
    auto good = encode(varied());
    // Both outcomes are counted so that the test can't pass with a reader that refuses everything
    // or accepts everything. A flipped bit in a stored integer still gives a readable record, just
    // with another value.
    int readable = 0, errors = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            auto bytes = good;
            bytes[i] ^= static_cast<std::uint8_t>(1u << bit);
            auto result = qm::decode_save(bytes);
            if (result) {
                ++readable;
            } else {
                ++errors;
                EXPECT_FALSE(result.error.empty());
            }
        }
    }
    EXPECT_GT(readable, 0);  // flips inside values leave a readable record
    EXPECT_GT(errors, 0);
}

TEST(SaveCodec, RandomDamageNeverCrashes) {
    auto good = encode(varied());
    // The fixed seed gives the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        auto bytes = good;
        // One to eight edits on a fresh copy. Removals and insertions shift all later bytes, which
        // puts lengths, ids and record bytes out of step in a way that bit flips can't.
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: bytes[at] = 0xFF; break;
                case 2: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                case 3:
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                    break;
            }
            // The next edit takes a remainder by the size, which must not be zero.
            if (bytes.empty()) break;
        }
        auto result = qm::decode_save(bytes);
        // Either outcome is accepted, as some edits touch only values; a refusal must still say
        // why.
        EXPECT_TRUE(result || !result.error.empty());
    }
}

}  // namespace
