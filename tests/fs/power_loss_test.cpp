// Power cuts during the hub's writes: the file-system steps of a save, of the configuration cache, of the
// permission answers and of a game update are traced, and every state a cut after any step could leave
// (the strict model of power_cut.h) must read back as the old or the new content, never as a mixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/save/save_record.h"
#include "content/bundled_games.h"
#include "content/downloader_hub.h"
#include "content/package_store.h"
#include "fs/power_cut.h"
#include "platform/json/json.h"
#include "platform/fs/files.h"
#include "support/saves.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The steps of one operation, taken through a DiskFiles that traces them (from any thread).
struct Recorder {
    explicit Recorder(SyncWay way = SyncWay::by_load) : files(trace(), way) {}
    FsTrace trace() {
        return [this](const FsStep& step) {
            std::lock_guard lock(mutex);
            steps.push_back(step);
        };
    }
    std::mutex mutex;
    std::vector<FsStep> steps;
    DiskFiles files;
};

const char* name_of(SyncWay way) { return way == SyncWay::each_file ? "each file synced" : "one sync of the file system"; }

std::string step_text(const FsStep& step, const std::string& root) {
    static const char* const names[] = {"create", "write", "sync", "create folder", "remove", "rename", "link",
                                        "sync folder", "sync tree"};
    auto rel = [&](const std::string& p) { return stdfs::path(p).lexically_relative(root).string(); };
    std::string text = std::string(names[static_cast<int>(step.kind)]) + " " + rel(step.path);
    if (!step.to.empty()) text += " -> " + rel(step.to);
    return text;
}

// Replays `steps` over what `root` held before them; after every prefix, each cut's state is written to a
// fresh folder and judged by `check` (an empty answer: the state reads back whole). Reports the first bad
// state of the run with the step it followed and the cut that made it.
void every_cut_reads_back(const std::string& before, const std::vector<FsStep>& steps,
                          const std::function<std::string(const std::string& state)>& check) {
    PowerCutDisk disk(before);
    TempDir states;
    int count = 0;
    for (std::size_t done = 0; done <= steps.size(); ++done) {
        if (done > 0) disk.apply(steps[done - 1]);
        for (const PowerCutDisk::Cut& cut : disk.cuts()) {
            const std::string state = states / std::to_string(++count);
            stdfs::create_directory(state);
            disk.materialise(cut, state);
            const std::string wrong = check(state);
            ASSERT_EQ(wrong, "") << "a power cut after step " << done << " of " << steps.size() << " ("
                                 << (done ? step_text(steps[done - 1], before) : "none") << "), "
                                 << cut.describe(disk);
            stdfs::remove_all(state);
        }
    }
    EXPECT_GT(count, static_cast<int>(steps.size())) << "every step was cut in more than one way";
}

// One file the hub replaces whole (write_atomic), with what it held and what it is given.
struct Replacement {
    std::string what;
    std::string file;
    std::optional<Bytes> old_content;  // none: the file does not exist yet
    Bytes new_content;
    std::function<bool(const Bytes&)> readable;  // how its reader takes it
};

bool save_readable(const Bytes& b) { return decode_save(b).save.has_value(); }
bool json_readable(const Bytes& b) {
    auto doc = JsonValue::parse(std::string(b.begin(), b.end()));
    return doc && doc->is_object();
}

TEST(PowerLoss, EveryFileTheHubReplacesReadsBackOldOrNewAfterACutAtAnyStep) {
    const Replacement cases[] = {
        {"the save", "Quillmoor.txt", encode_save(save_with_games(1, 1), "Quillmoor"),
         encode_save(save_with_games(2, 1), "Quillmoor"), save_readable},
        {"the first save", "Quillmoor.txt", std::nullopt, encode_save(save_with_games(0, 0), "Quillmoor"),
         save_readable},
        {"the configuration cache", "remote-config.cache.json", bytes_of(R"({"Games_Json":{"v":1}})"),
         bytes_of(R"({"Games_Json":{"v":2},"First_Zip":{}})"), json_readable},
        {"the permission answers", "permissions.json", bytes_of(R"({"camera":true})"),
         bytes_of(R"({"camera":true,"location":false})"), json_readable},
    };
    for (const Replacement& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        const std::string path = data / c.file;
        if (c.old_content) write_file(path, std::string(c.old_content->begin(), c.old_content->end()));
        Recorder recorder;
        ASSERT_TRUE(recorder.files.write_atomic(path, c.new_content));
        every_cut_reads_back(data.path(), recorder.steps, [&](const std::string& state) -> std::string {
            DiskFiles disk;
            const auto found = disk.read_all(state + "/" + c.file);
            if (!found) return c.old_content ? "the file is gone" : "";
            if (found != c.old_content && found != c.new_content)
                return "the file holds neither version (" + std::to_string(found->size()) + " bytes)";
            return c.readable(*found) ? "" : "its reader refuses it";
        });
    }
}

// The first start's install of the games a package carries, then the save that records them, as the hub does
// it: after a cut anywhere, the save never records a version whose game is not whole in place, and the next
// start puts every game in place with its version recorded (none stays on disk recorded as nothing).
TEST(PowerLoss, TheBundledGamesOfAFirstStartAreInstalledAndRecordedAfterACutAtAnyStep) {
    TempDir bundle;
    write_file(bundle / "remote-config.json", R"({"First_Zip": {"Game1": {"Version": 3}, "Game2": {"Version": 4}}})");
    const Tree game1{{"Build", "<dir>"}, {"Build/game.js", "// one"}, {"index.html", "<p>one</p>"}};
    const Tree game2{{"Build", "<dir>"}, {"Build/game.js", "// two"}, {"index.html", "<p>two</p>"}};
    for (const auto& [game, tree] : {std::pair{std::string("Game1"), game1}, std::pair{std::string("Game2"), game2}}) {
        for (const auto& [name, content] : tree) {
            const std::string path = bundle / ("pages/" + game + "/" + name);
            if (content == "<dir>") stdfs::create_directories(path);
            else write_file(path, content);
        }
    }
    const std::map<int, std::pair<int, Tree>> wanted{{1, {3, game1}}, {2, {4, game2}}};
    // What a start does: read the save, install, save what was installed.
    auto start = [&](Files& files, const std::string& data) -> std::string {
        const auto bytes = files.read_all(data + "/Quillmoor.txt");
        const DecodeResult read = bytes ? decode_save(*bytes) : DecodeResult{};
        if (!read) return "the save cannot be read";
        SaveData save = *read.save;
        if (install_bundled_games(files, bundle.path(), data, *save.current_game_version) > 0 &&
            !files.write_atomic(data + "/Quillmoor.txt", encode_save(save, "Quillmoor")))
            return "the save could not be written";
        return "";
    };
    // The versions the save records (none when it cannot be read).
    auto recorded = [](const std::string& data) {
        DiskFiles disk;
        const auto bytes = disk.read_all(data + "/Quillmoor.txt");
        const DecodeResult read = bytes ? decode_save(*bytes) : DecodeResult{};
        return read && read.save->current_game_version ? *read.save->current_game_version : std::vector<std::int32_t>();
    };
    auto tree_of = [](const std::string& folder) {
        Tree tree = folder_tree(folder);
        tree.erase(install_marker);
        return tree;
    };

    TempDir data;
    write_save(data.path(), save_with_games(0, 0));
    const std::string snapshot = bundle / "before";
    stdfs::copy(data.path(), snapshot, stdfs::copy_options::recursive);
    Recorder recorder;
    ASSERT_EQ(start(recorder.files, data.path()), "");
    for (const auto& [n, game] : wanted) ASSERT_EQ(recorded(data.path())[n], game.first);
    for (FsStep& step : recorder.steps)
        for (std::string* p : {&step.path, &step.to})
            if (p->starts_with(data.path())) *p = snapshot + p->substr(data.path().size());
    every_cut_reads_back(snapshot, recorder.steps, [&](const std::string& state) -> std::string {
        DiskFiles disk;
        recover_all_leftovers(disk, state);
        if (recorded(state).size() < 3) return "the save cannot be read";
        for (const auto& [n, game] : wanted) {
            const int version = recorded(state)[n];
            if (version != 0 && version != game.first) return "a version never installed is recorded";
            if (version != 0 && tree_of(state + "/Game" + std::to_string(n)) != game.second)
                return "Game" + std::to_string(n) + " is recorded but not whole in place";
        }
        if (const std::string failed = start(disk, state); !failed.empty()) return "the next start: " + failed;
        for (const auto& [n, game] : wanted) {
            if (recorded(state).size() < 3 || recorded(state)[n] != game.first) return "after the next start Game" + std::to_string(n) + " is not recorded";
            if (tree_of(state + "/Game" + std::to_string(n)) != game.second)
                return "after the next start Game" + std::to_string(n) + " is not whole";
        }
        return "";
    });
}

class PowerLossUpdate : public DownloaderTest {
protected:
    // Runs the walk that installs `package` as version 2 of game 1 over what the data folder holds, with the
    // steps traced, then cuts the trace everywhere: after the start-up's recovery, game 1 must be the tree it
    // was or the tree the update made, and the new one whenever the save records version 2.
    void cut_everywhere(const std::string& data, int version_before, SyncWay way) {
        SCOPED_TRACE(name_of(way));
        const Tree before = game_tree(data);
        const std::string url = serve_zip("/v2.zip", {{"index.html", "<html>v2"},
                                                      {"Build/", ""},
                                                      {"Build/game.js", "js v2"},
                                                      {"Build/media/", ""},
                                                      {"Build/media/level.bin", noise(3000)}});
        // The folder as it was, for the replay; the hub then works on the real one.
        const std::string snapshot = root / ("before-" + stdfs::path(data).filename().string());
        stdfs::copy(data, snapshot, stdfs::copy_options::recursive);
        Recorder recorder(way);
        {
            auto hub = start_hub(data, {{"2", url, "", ""}}, 1, &recorder.files);
            ASSERT_TRUE(hub->run_walk());
            ASSERT_TRUE(hub->lines_starting("error: ").empty()) << hub->lines_starting("error: ").front();
        }
        ASSERT_EQ(recorded_version(data), 2);
        const Tree after = game_tree(data);
        ASSERT_NE(after, before);
        // The hub's own write of the configuration cache is in the trace too.
        const std::string cache = "remote-config.cache.json";
        const std::string cache_after = read_file(data + "/" + cache);
        ASSERT_NE(cache_after, "<missing>");
        // The trace names the real folder; the replay starts from its copy.
        for (FsStep& step : recorder.steps)
            for (std::string* p : {&step.path, &step.to})
                if (p->starts_with(data)) *p = snapshot + p->substr(data.size());
        every_cut_reads_back(snapshot, recorder.steps, [&](const std::string& state) -> std::string {
            DiskFiles disk;
            recover_all_leftovers(disk, state);
            const std::optional<int> version = recorded_version(state);
            if (!version) return "the save cannot be read";
            if (*version != version_before && *version != 2) return "the save records a version never installed";
            const Tree found = game_tree(state);
            if (*version == 2 && found != after) return "version 2 is recorded but game 1 is not its tree";
            if (found != before && found != after) return "game 1 is neither the old tree nor the new one";
            const std::string kept = read_file(state + "/" + cache);
            if (kept != "<missing>" && kept != cache_after) return "the configuration cache is mixed";
            return "";
        });
    }

    // Game 1's files, without the seal of a whole tree.
    static Tree game_tree(const std::string& data) {
        Tree tree = folder_tree(data + "/Game1");
        tree.erase(install_marker);
        return tree;
    }

    static std::optional<int> recorded_version(const std::string& data) {
        DiskFiles disk;
        const auto bytes = disk.read_all(data + "/Quillmoor.txt");
        if (!bytes) return std::nullopt;
        const DecodeResult r = decode_save(*bytes);
        if (!r || !r.save->current_game_version || r.save->current_game_version->size() < 2) return std::nullopt;
        return (*r.save->current_game_version)[1];
    }
};

// Both ways of making the staging tree durable: a file whose own sync is missing or comes after the seal
// shows here as a sealed tree with a file dropped or cut.
TEST_F(PowerLossUpdate, AnUpdateOverAnInstalledGameIsOldOrNewAfterACutAtAnyStep) {
    for (SyncWay way : {SyncWay::each_file, SyncWay::file_system}) {
        const std::string data = new_data_folder();
        install_on_disk(data + "/Game1", "v1");
        write_save(data, save_with_games(1, 1));
        cut_everywhere(data, 1, way);
    }
}

TEST_F(PowerLossUpdate, AFirstInstallIsNothingOrWholeAfterACutAtAnyStep) {
    for (SyncWay way : {SyncWay::each_file, SyncWay::file_system}) {
        const std::string data = new_data_folder();
        write_save(data, save_with_games(0, 0));
        cut_everywhere(data, 0, way);
    }
}

// A tree written on four threads, in nested folders, then made durable by sync_tree. With each file synced
// as it closes, the trace must show each file's sync after its last write, and each folder's sync after
// those of everything in it; in every way, no cut after sync_tree loses any of it. A file written by another
// DiskFiles that only hinted its writing out must send sync_tree the long way.
TEST(PowerLossTree, ATreeSyncedAtOnceOrFileByFileIsWholeUnderEveryCut) {
    const struct {
        const char* what;
        SyncWay writers;
        bool one_hinted;  // one file written through a DiskFiles that syncs the file system instead
    } cases[] = {
        {"each file", SyncWay::each_file, false},
        {"each file, one file hinted by another writer", SyncWay::each_file, true},
        {"the file system", SyncWay::file_system, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const std::string tree = root / "tree";
        stdfs::create_directory(tree);
        Recorder recorder(c.writers);
        DiskFiles other(recorder.trace(), SyncWay::file_system);
        const std::vector<std::string> folders{"a", "a/b", "a/b/c", "d"};
        for (const auto& f : folders) ASSERT_TRUE(recorder.files.create_folders(tree + "/" + f));
        std::vector<std::string> files;
        for (int i = 0; i < 80; ++i) files.push_back(tree + "/" + (i % 5 == 4 ? "" : folders[i % 4] + "/") + "f" + std::to_string(i));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t i = t; i < files.size(); i += 4) {
                    Files& through = c.one_hinted && i == 7 ? static_cast<Files&>(other) : recorder.files;
                    auto writer = through.open_write(files[i]);
                    const std::string text = noise(100 + 300 * (i % 7), static_cast<std::uint32_t>(i));
                    ASSERT_TRUE(writer && writer->write(text.data(), text.size() / 2) &&
                                writer->write(text.data() + text.size() / 2, text.size() - text.size() / 2) &&
                                writer->close());
                }
            });
        for (auto& t : threads) t.join();
        ASSERT_TRUE(recorder.files.sync_tree(tree));
        const Tree written = folder_tree(tree);
        std::vector<FsStep> steps;
        {
            std::lock_guard lock(recorder.mutex);
            steps = recorder.steps;
        }

        auto last = [&](FsStep::Kind kind, const std::string& path) {
            std::ptrdiff_t at = -1;
            for (std::size_t i = 0; i < steps.size(); ++i)
                if (steps[i].kind == kind && steps[i].path == path) at = static_cast<std::ptrdiff_t>(i);
            return at;
        };
        const bool by_syncs = c.writers == SyncWay::each_file && !c.one_hinted;
        EXPECT_EQ(last(FsStep::Kind::sync_tree, tree) < 0, by_syncs)
            << "one sync of the file system is taken exactly when some file was not synced on its own";
        if (by_syncs) {
            for (const std::string& f : files) {
                const auto synced = last(FsStep::Kind::sync_file, f);
                EXPECT_GT(synced, last(FsStep::Kind::write, f)) << f << " is synced after its last write";
                const auto holder = last(FsStep::Kind::sync_folder, path_folder(f));
                EXPECT_GT(holder, synced) << "the folder of " << f << " is synced after the file";
            }
            for (const auto& f : folders) {
                const std::string path = tree + "/" + f;
                EXPECT_GT(last(FsStep::Kind::sync_folder, path_folder(path)), last(FsStep::Kind::sync_folder, path))
                    << "the folder holding " << f << " is synced after it";
            }
        }
        // Every cut after the last step leaves the tree as written.
        TempDir empty;
        const std::string replay = empty / "tree";
        stdfs::create_directory(replay);
        PowerCutDisk disk(empty.path());
        for (FsStep step : steps) {
            for (std::string* p : {&step.path, &step.to})
                if (p->starts_with(tree)) *p = replay + p->substr(tree.size());
            disk.apply(step);
        }
        for (const PowerCutDisk::Cut& cut : disk.cuts()) {
            TempDir state;
            disk.materialise(cut, state.path());
            EXPECT_EQ(folder_tree(state / "tree"), written) << cut.describe(disk);
        }
    }
}

}  // namespace
}  // namespace qm::test
