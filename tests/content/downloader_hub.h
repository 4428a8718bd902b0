// An online hub run in-process for the downloader's tests: the project's scene and settings, the headless
// stand-ins, real HTTP against the test's own local server, and a file layer of the test's choice (a disk
// that fills up, say), which the script-driven sim cannot be given.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content/game_downloader.h"
#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_webview.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

namespace qm::test {

// One game of the served catalogue: its package version and its three package addresses.
struct ServedGame {
    std::string version = "1";
    std::string first, second, third;
    std::string sha256 = {};  // "Sha256" beside "Version" when not empty
};

// The remote-configuration document for `games` (game n is games[n - 1]).
std::string remote_config_document(const std::vector<ServedGame>& games);

class DownloaderHub {
public:
    using SettingList = std::vector<std::pair<std::string, std::string>>;
    // `files`, when given, is the runtime's file layer (it must outlive the hub).
    DownloaderHub(std::string data_dir, std::string config_url, Files* files = nullptr, SettingList settings = {});
    ~DownloaderHub();
    DownloaderHub(const DownloaderHub&) = delete;
    DownloaderHub& operator=(const DownloaderHub&) = delete;

    // Loads the scene and runs the first frame; the downloader will walk games 1 .. total_games (its panel
    // is activated only once the configuration has arrived, a few frames later).
    void start(int total_games);
    void frames(int count);
    // Runs frames until the walk is over (the panel is up and its slider hidden). False when that did not
    // happen within `max_frames`.
    bool run_walk(int max_frames = 3000);

    GameDownloader& downloader();
    // Whether a frame first waits for a package being unpacked, as the sim does.
    bool waits_for_background = true;
    Runtime& runtime() { return *runtime_; }
    // Every event and log line so far, as the sim prints them ("log: ...", "error: ...").
    const std::vector<std::string>& lines() const { return lines_; }
    std::vector<std::string> lines_starting(const std::string& prefix) const;
    std::string game_folder(int n) const { return data_dir_ + "/Game" + std::to_string(n); }

private:
    std::string data_dir_;
    std::vector<std::string> lines_;
    LogSink previous_sink_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<HeadlessBackends> headless_;
};

// What the downloader's tests share: a local server, data folders inside one temporary folder (so that a file
// that escaped a data folder is still found), packages served from the server, installed games on disk.
class DownloaderTest : public ::testing::Test {
protected:
    TempDir root;
    TestServer server;

    // A new, empty data folder under `root`.
    std::string new_data_folder();
    // Serves the catalogue as the remote configuration and starts a hub on `data`, not yet walking.
    std::unique_ptr<DownloaderHub> start_hub(const std::string& data, const std::vector<ServedGame>& games,
                                             int total_games, Files* files = nullptr,
                                             DownloaderHub::SettingList settings = {});
    // Serves an archive at `path`; returns its address.
    std::string serve_zip(const std::string& path, const std::vector<ZipEntryData>& entries);
    std::string serve_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
    // A package in the usual shape: the page and the "Build" folder, its files tagged with `tag`.
    static std::vector<ZipEntryData> package(const std::string& tag);
    // An installed game in `folder`, as `package(tag)` unpacks, plus Build/old.dat (left by an older package).
    static void install_on_disk(const std::string& folder, const std::string& tag);
    // Every regular file under `root` with that file name.
    std::vector<std::string> files_named(const std::string& name) const;

private:
    int folders_ = 0;
    int configs_ = 0;
};

}  // namespace qm::test
