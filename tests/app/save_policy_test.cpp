// How the hub treats its save file: loading what a file holds, a file it cannot read, reset.
#include <gtest/gtest.h>

#include "app/global.h"
#include "app/save/save_record.h"
#include "e2e/sim_harness.h"
#include "platform/fs/files.h"

namespace qm::test {
namespace {

// Starts the hub on save files prepared on disk, then checks both the state it holds and the file
// it leaves behind. The order is fixed: write puts the bytes in place before "start", because
// loading happens during start-up, and read_back decodes the file afterwards. full_record supplies
// the undamaged content. Its 75 coins tell a real load from a fresh start, which gives 50, and
// from a reset, which gives 20.
SaveData full_record() {
    SaveData d;
    // 101 and 26 are the full lengths the hub holds in memory, so a record built here needs no
    // padding when loaded.
    d.current_game_version = std::vector<std::int32_t>(101, 0);
    (*d.current_game_version)[4] = 3;
    d.game_locker = std::vector<std::int32_t>(26, 0);
    (*d.game_locker)[1] = 2;
    (*d.game_locker)[2] = 1;
    IntList recent;
    // Each push goes to the front, so 2 and then 1 make a list that reads 1, 2.
    recent.push_front(2);
    recent.push_front(1);
    d.recent_games_arr = recent;
    d.complete_games_arr = IntList();
    d.resume = false;
    d.Coins = 75;
    d.unlocked_game_cnt = 1;
    d.sound_val = 2;
    d.vfx_sound = 1;
    return d;
}

// ASSERT_TRUE returns from this helper only: after a failed write the test is marked as failed,
// but its body goes on. Such assertions also need a function that returns void.
void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    DiskFiles files;
    ASSERT_TRUE(files.write_atomic(path, bytes));
}

// An absent or unreadable file gives nullopt, and the decoder's error text is dropped. Callers
// therefore assert the result before they dereference it.
std::optional<SaveData> read_back(const std::string& path) {
    DiskFiles files;
    auto bytes = files.read_all(path);
    if (!bytes) return std::nullopt;
    return decode_save(*bytes).save;
}

TEST(SavePolicy, LoadTakesTheStoredProgressAndTheSettingIsApplied) {
    SimHarness sim;
    write(sim.save_file(), encode_save(full_record(), "Quillmoor"));
    auto lines = sim.run("start");
    EXPECT_TRUE(SimHarness::contains(lines, "log: load game"));
    EXPECT_TRUE(SimHarness::contains(lines, "sound: pause Bg_snd")) << "setting 2 pauses the music at start";
    auto s = sim.state();
    EXPECT_EQ(s["Coins"], 75);
    EXPECT_EQ(s["game_locker"][1], 2);
    EXPECT_EQ(s["current_game_version"][4], 3);
    EXPECT_EQ(s["recent_games_arr"], nlohmann::json::array({1, 2}));
    EXPECT_EQ(s["sound_val"], 2);
    // full_record sets no bg_music. The 0 goes with sound setting 2, under which the music is off
    // and the effects stay on.
    EXPECT_EQ(s["bg_music"], 0);
}

TEST(SavePolicy, MissingOrShortMembersKeepOrPadWhatMemoryHolds) {
    SaveData d = full_record();
    d.current_game_version = std::vector<std::int32_t>{0, 5};  // short: padded to 101
    d.game_locker = std::vector<std::int32_t>{0, 2, 1};        // short: padded to 26
    d.sound_val = 9;                                     // outside 1..3: reads as 1
    SimHarness sim;
    write(sim.save_file(), encode_save(d, "Quillmoor"));
    sim.run("start");
    auto s = sim.state();
    EXPECT_EQ(s["current_game_version"].size(), 101u);
    // Padding goes on at the end, so stored values keep their index: {0, 5} still has 5 at index
    // 1, and the zeros follow.
    EXPECT_EQ(s["current_game_version"][1], 5);
    EXPECT_EQ(s["game_locker"].size(), 26u);
    EXPECT_EQ(s["game_locker"][2], 1);
    EXPECT_EQ(s["game_locker"][25], 0);
    EXPECT_EQ(s["sound_val"], 1);
    EXPECT_EQ(s["Coins"], 75);
}

TEST(SavePolicy, AnUnreadableFileNeverStopsTheStartUp) {
    const auto good = encode_save(full_record(), "Quillmoor");
    std::vector<std::vector<std::uint8_t>> damaged;
    // Cuts at 0, 23, 46 and so on, always short of the full length. The first case is an empty
    // file, and the intact save is never among them.
    for (std::size_t cut = 0; cut < good.size(); cut += 23) damaged.emplace_back(good.begin(), good.begin() + cut);
    // The remainder keeps each offset inside the buffer even when the save is shorter than 200
    // bytes. XOR with a value other than zero changes the byte in every case.
    for (std::size_t at : {0u, 1u, 17u, 30u, 60u, 120u, 200u}) {
        auto flipped = good;
        flipped[at % flipped.size()] ^= 0x5a;
        damaged.push_back(flipped);
    }
    damaged.push_back({'h', 'e', 'l', 'l', 'o'});
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SimHarness sim;
        write(sim.save_file(), damaged[i]);
        auto lines = sim.run("start\nframes 2");
        // Any of the three settings will do, since a flipped byte may leave a file that still
        // decodes. The line itself shows that start-up got as far as applying the sound setting.
        EXPECT_TRUE(SimHarness::contains(lines, "log: sound_val1") || SimHarness::contains(lines, "log: sound_val2") ||
                    SimHarness::contains(lines, "log: sound_val3"))
            << "case " << i << ": start-up went through";
        auto reread = read_back(sim.save_file());
        ASSERT_TRUE(reread) << "case " << i << ": the file after start-up is readable";
        DiskFiles files;
        // Only a file the decoder refuses must be reported once, set aside as ".bad" and replaced
        // by a fresh start. A damaged file that still decodes is loaded, and nothing is asserted
        // about its values.
        if (!decode_save(damaged[i])) {
            EXPECT_EQ(SimHarness::with_prefix(lines, "error: save file").size(), 1u) << "case " << i;
            EXPECT_TRUE(files.file_exists(sim.save_file() + ".bad")) << "case " << i;
            EXPECT_EQ(*reread->Coins, 50) << "case " << i << ": a fresh start";
        }
    }
}

TEST(SavePolicy, ADamagedFileThatCannotBeKeptIsReportedAsRemoved) {
    SimHarness sim;
    DiskFiles files;
    // A folder with something in it where the copy would go: the rename to ".bad" fails.
    ASSERT_TRUE(files.create_folders(sim.save_file() + ".bad/in-the-way"));
    write(sim.save_file(), {'h', 'e', 'l', 'l', 'o'});
    auto lines = sim.run("start");
    auto errors = SimHarness::with_prefix(lines, "error: save file");
    ASSERT_EQ(errors.size(), 1u);
    // The message has to name what really happened to the file. The check after this one makes
    // sure it does not also claim that a copy was kept.
    EXPECT_NE(errors[0].find("it could not be kept as " + sim.save_file() + ".bad and was removed"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[0].find("; kept as"), std::string::npos) << errors[0];
    // Failing to keep the damaged file must not block the new one: start-up still leaves a
    // readable save with the 50 coins of a fresh start.
    auto fresh = read_back(sim.save_file());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh->Coins, 50);
}

TEST(SavePolicy, RepeatedRecentEntriesAreDroppedWhenRead) {
    SaveData d = full_record();
    // Five entries with two distinct values. The 8 and the 9 are the list's capacity and version,
    // which come back unchanged at the end although the list gets shorter.
    d.recent_games_arr = IntList::from_loaded({3, 3, 5, 3, 5}, 8, 9);
    SimHarness sim;
    write(sim.save_file(), encode_save(d, "Quillmoor"));
    sim.start_offline();
    auto s = sim.state();
    // The first occurrence of each value stays, in order: 3, 3, 5, 3, 5 becomes 3, 5.
    EXPECT_EQ(s["recent_games_arr"], nlohmann::json::array({3, 5}));
    EXPECT_EQ(s["levels"]["recent"][0], "3");
    EXPECT_EQ(s["levels"]["recent"][1], "5");
    // The third slot may show something else, but not the repeated 3 from the file.
    EXPECT_NE(s["levels"]["recent"][2], "3");
    // Saving writes the list held in memory, so the repeats disappear from the file as well.
    sim.run("call SaveGame");
    auto saved = read_back(sim.save_file());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recent_games_arr->items(), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(saved->recent_games_arr->capacity(), 8) << "capacity and counter are carried as stored";
    EXPECT_EQ(saved->recent_games_arr->version(), 9);
}

TEST(SavePolicy, StaleTemporaryFilesOfTheSaveAreRemovedAtStart) {
    SimHarness sim;
    write(sim.save_file(), encode_save(full_record(), "Quillmoor"));
    // pid 0 is no process: what a writer killed long ago leaves looks the same to the sweep.
    const std::string stale = sim.data_dir() + "/.Quillmoor.txt.tmp-0-4-99";
    test::write_file(stale, "half a save");
    sim.run("start");
    DiskFiles files;
    EXPECT_FALSE(files.exists(stale));
    EXPECT_EQ(sim.state()["Coins"], 75) << "the save itself is read as it was";
}

TEST(SavePolicy, ResetWithoutAFileDoesNothingAndResetThenSaveStoresTheResetValues) {
    SimHarness sim;
    sim.run("start");
    DiskFiles files;
    // The start has just written a first save, so it is removed here to give the reset no file to
    // find.
    ASSERT_TRUE(files.remove_file(sim.save_file()));
    // 99 is neither the starting 50 nor the reset's 20, so a reset that ran by mistake would show
    // in the coins.
    Global::Coins = 99;
    auto none = sim.run("call ResetData");
    EXPECT_FALSE(SimHarness::contains(none, "log: Data reset complete!"));
    EXPECT_EQ(sim.state()["Coins"], 99);
    EXPECT_FALSE(files.file_exists(sim.save_file()));

    // Puts a file back, which is what ResetData needs before it does anything.
    sim.run("call SaveGame");
    auto reset = sim.run("call ResetData");
    EXPECT_TRUE(SimHarness::contains(reset, "log: Data reset complete!"));
    EXPECT_FALSE(files.file_exists(sim.save_file())) << "reset writes no file";
    sim.run("call SaveGame");
    auto saved = read_back(sim.save_file());
    ASSERT_TRUE(saved);
    // Reset values differ from those of a first launch: 20 coins instead of 50, and a version of 1
    // at index 1 where a first launch stores 0.
    EXPECT_EQ(*saved->Coins, 20);
    EXPECT_EQ((*saved->current_game_version)[1], 1);
    EXPECT_EQ((*saved->game_locker)[1], 1);
}

}  // namespace
}  // namespace qm::test
