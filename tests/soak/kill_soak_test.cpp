// Kills at random moments: during saves (a child process saving in a loop), and during a multi-game update
// (quillmoor-sim walking three updates). After each kill a start must read the save as one whole state, find
// no temporary file left, and play every installed game. QM_SOAK_SAVE_KILLS and QM_SOAK_UPDATE_KILLS set the
// counts for a longer run by hand.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "app/global.h"
#include "content/package_store.h"
#include "e2e/sim_harness.h"
#include "platform/fs/data_lock.h"
#include "platform/fs/files.h"
#include "soak/soak_support.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;

// Under the sanitizers every start costs several times as much; fewer kills keep the suite's time in bounds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long save_kills = 60, update_kills = 10;
#else
constexpr long save_kills = 300, update_kills = 30;
#endif

// The state the saving child writes as its k-th save: every member follows from k, so a file that mixes two
// saves, or holds none of them, is told apart from a whole one.
SaveData state_for(std::int32_t k) {
    SaveData d = save_with_games(2, 1);
    d.Coins = k;
    d.sound_val = 1 + k % 3;
    d.vfx_sound = k % 2;
    (*d.game_locker)[3] = k % 5;
    (*d.current_game_version)[50] = k;
    d.recent_games_arr = IntList::from_loaded({1 + k % 25}, 4, k % 1000);
    return d;
}

void put_in_shared_state(const SaveData& d) {
    Global::Coins = *d.Coins;
    Global::sound_val = *d.sound_val;
    Global::vfx_sound = *d.vfx_sound;
    Global::game_locker = *d.game_locker;
    Global::current_game_version = *d.current_game_version;
    Global::recent_games_arr = *d.recent_games_arr;
}

// Saves state_for(first), state_for(first + 1), ... for ever, telling the parent each k once it is saved.
[[noreturn]] void save_forever(const std::string& data, std::int32_t first, int report_fd) {
    SimHarness sim(data);
    sim.run("offline\nstart");
    for (std::int32_t k = first;; ++k) {
        put_in_shared_state(state_for(k));
        sim.run("call SaveGame");
        if (::write(report_fd, &k, sizeof k) != sizeof k) ::_exit(1);
    }
}

std::optional<SaveData> read_save(const std::string& data) {
    DiskFiles files;
    auto bytes = files.read_all(data + "/Quillmoor.txt");
    if (!bytes) return std::nullopt;
    return decode_save(*bytes).save;
}

TEST(KillSoak, KillsDuringSavesLoseNothingAndLeaveNothing) {
    const long kills = soak_count("QM_SOAK_SAVE_KILLS", save_kills);
    TempDir root;
    const std::string data = root / "data";
    stdfs::create_directories(data);
    for (int n = 1; n <= 2; ++n) lay_out(data + "/Game" + std::to_string(n), game_files(n, 1));
    std::int32_t base = 1000;
    write_save(data, state_for(base));
    std::mt19937 random(20261224);
    long unreadable = 0, lost = 0, stale = 0, interrupted = 0;

    for (long round = 0; round < kills; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            save_forever(data, base + 1, fds[1]);
        }
        ::close(fds[1]);
        // Let the child reach its loop (its first report), then kill it a random moment later.
        std::int32_t k = 0, last = base;
        ASSERT_EQ(::read(fds[0], &k, sizeof k), static_cast<ssize_t>(sizeof k));
        last = k;
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while (::read(fds[0], &k, sizeof k) == static_cast<ssize_t>(sizeof k)) last = k;
        ::close(fds[0]);

        if (!temporaries_in(data).empty()) ++interrupted;  // the kill came in the middle of a write
        // The file holds the last save the child finished, or the one it was in the middle of: whole.
        auto on_disk = read_save(data);
        if (!on_disk) {
            ++unreadable;
            ADD_FAILURE() << "round " << round << ": the save cannot be read";
            write_save(data, state_for(base));
            continue;
        }
        const std::int32_t found = on_disk->Coins.value_or(-1);
        if ((found != last && found != last + 1) || !(*on_disk == state_for(found))) {
            ++lost;
            ADD_FAILURE() << "round " << round << ": the save holds " << found << ", the child had saved " << last;
        }

        SimHarness sim(data);
        sim.start_offline();
        auto state = sim.state();
        EXPECT_EQ(state["Coins"], found) << "round " << round << ": the start reads the save as it is";
        EXPECT_EQ(state["current_game_version"][50], found) << "round " << round;
        if (!temporaries_in(data).empty()) {
            ++stale;
            ADD_FAILURE() << "round " << round << ": " << temporaries_in(data).front() << " left after start";
        }
        for (int n = 1; n <= 2; ++n) {
            auto lines = sim.run("level " + std::to_string(n) + "\nframes 3\nback\nframes 3");
            EXPECT_TRUE(SimHarness::contains(lines, "webview: load " + data + "/Game" + std::to_string(n) +
                                                        "/index.html"))
                << "round " << round << ": game " << n << " plays";
        }
        // The next child starts from a state of its own series (playing changed the recent list).
        base = found + 10;
        write_save(data, state_for(base));
    }
    std::cout << "[ soak ] " << kills << " kills during saves (" << interrupted
              << " in the middle of a write): " << unreadable << " unreadable, " << lost << " lost or mixed, "
              << stale << " with temporary files left after the next start" << std::endl;
}

// The folder a package of `files` unpacks to, as the downloader's tests build packages.
std::vector<ZipEntryData> package_of(const std::map<std::string, std::string>& files) {
    std::vector<ZipEntryData> entries;
    for (const auto& [name, content] : files)
        entries.push_back(content == "<dir>" ? ZipEntryData{name + "/", ""} : ZipEntryData{name, content});
    return entries;
}

TEST(KillSoak, KillsDuringAMultiGameUpdateLeaveEveryGameWholeAndPlayable) {
    const long kills = soak_count("QM_SOAK_UPDATE_KILLS", update_kills);
    constexpr int games = 3;
    TestServer server;
    std::vector<std::string> addresses, missing;
    for (int n = 1; n <= games; ++n) {
        const std::string path = "/Game" + std::to_string(n) + ".zip";
        auto zip = make_zip(package_of(game_files(n, 2)));
        server.serve(path, std::string(zip.begin(), zip.end()));
        addresses.push_back(server.url(path));
        missing.push_back(server.url("/missing" + path));
    }
    server.serve("/update.json", config_offering(addresses, 2), "application/json");
    server.serve("/down.json", config_offering(missing, 2), "application/json");
    const std::string update = "online\nsetting remote_config_url " + server.url("/update.json") + "\nstart\n",
                      down = "online\nsetting remote_config_url " + server.url("/down.json") + "\nstart\n";

    TempDir root;
    auto fresh = [&](const std::string& data) {
        stdfs::remove_all(data);
        stdfs::create_directories(data);
        for (int n = 1; n <= games; ++n) lay_out(data + "/Game" + std::to_string(n), game_files(n, 1));
        write_save(data, save_with_games(games, 1));
    };

    // How long the whole update takes here, so the kills spread over all of it.
    const std::string timing = root / "timing";
    fresh(timing);
    const auto t0 = std::chrono::steady_clock::now();
    SimChild whole = run_sim_child(timing, update + "wait 3\ndump\n");
    const auto walk_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(whole.status, 0);
    // And how long a start without downloads takes: the kills go between the two.
    fresh(timing);
    const auto t1 = std::chrono::steady_clock::now();
    run_sim_child(timing, down + "wait 3\n");
    const auto start_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t1).count() * 3 / 4;
    auto done = nlohmann::json::parse(starting(whole.lines, "state: ").back().substr(7));
    for (int n = 1; n <= games; ++n) ASSERT_EQ(done["current_game_version"][n], 2) << "the update itself works";

    std::mt19937 random(1224);
    const std::string data = root / "data";
    std::map<int, long> updated_at_kill;  // how many games the kill found already updated
    for (long round = 0; round < kills; ++round) {
        fresh(data);
        TempDir temp;
        std::ofstream(temp / "script.txt") << update << "wait 3\n";
        const pid_t child = ::fork();
        if (child == 0) {
            std::FILE* out = std::freopen("/dev/null", "w", stdout);
            std::FILE* err = std::freopen("/dev/null", "w", stderr);
            if (out && err)
                ::execl(QM_SIM, "quillmoor-sim", "--data", data.c_str(), (temp / "script.txt").c_str(), nullptr);
            ::_exit(127);
        }
        const long delay_us = std::uniform_int_distribution<long>(std::min(start_us, walk_us), walk_us)(random);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        ASSERT_TRUE(read_save(data)) << "round " << round << ": the save is whole";
        // The next start finds the servers' packages gone: it recovers what the kill interrupted, then
        // every game must play from one whole tree, the old or the new.
        SimChild next = run_sim_child(data, down + "wait 2\nlevel 1\nframes 3\nback\nframes 3\nlevel 2\nframes 3\n"
                                                   "back\nframes 3\nlevel 3\nframes 3\ndump\n");
        ASSERT_EQ(next.status, 0) << "round " << round;
        auto state = nlohmann::json::parse(starting(next.lines, "state: ").back().substr(7));
        int updated = 0;
        for (int n = 1; n <= games; ++n) updated += state["current_game_version"][n] == 2 ? 1 : 0;
        ++updated_at_kill[updated];
        for (int n = 1; n <= games; ++n) {
            const std::string folder = data + "/Game" + std::to_string(n);
            const auto old_tree = game_files(n, 1), new_tree = overlay(game_files(n, 1), game_files(n, 2));
            auto found = folder_tree(folder);
            found.erase(install_marker);  // the seal of a whole tree, not one of the game's files
            EXPECT_TRUE(found == old_tree || found == new_tree) << "round " << round << ": game " << n << " is mixed";
            if (state["current_game_version"][n] == 2) {
                EXPECT_EQ(found, new_tree) << "round " << round << ": game " << n << " recorded but not in place";
            }
            EXPECT_TRUE(has_line(next.lines, "webview: load " + folder + "/index.html"))
                << "round " << round << ": game " << n << " plays";
        }
        // A download cut short stays, with its record, for the next walk to continue (a Range request);
        // nothing else of the update may be left.
        auto kept_download = [](const std::string& name) {
            for (const char* game : {"Game1", "Game2", "Game3"})
                for (const char* tail : {".download", ".download.resume"})
                    if (name == std::string(game) + tail) return true;
            return false;
        };
        for (const auto& entry : stdfs::directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Game1" || name == "Game2" || name == "Game3" || name == "Quillmoor.txt" ||
                        name == "remote-config.cache.json" || name == DataLock::file_name || kept_download(name))
                << "round " << round << ": " << name << " left behind";
        }
    }
    std::cout << "[ soak ] " << kills << " kills during a " << games << "-game update (walk " << walk_us / 1000
              << " ms); games already updated when killed:";
    for (const auto& [count, rounds] : updated_at_kill) std::cout << " " << count << " in " << rounds << " rounds";
    std::cout << std::endl;
}

}  // namespace
}  // namespace qm::test
