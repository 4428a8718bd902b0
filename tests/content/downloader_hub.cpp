/*
 * Runs the app in-process against a test server and records what it prints, so a test can step the
 * downloader frame by frame. A test first serves its packages, then start_hub turns the game list
 * into a configuration document, serves it and starts a runtime that reads it. From there frames()
 * alternates real waiting for transfers with fixed steps of game time, and run_walk() repeats that
 * until the panel's slider is hidden. Log and trace lines end up in one list, in the order they
 * came. The log sink is replaced while a hub lives and is put back by its destructor.
 */
#include "content/downloader_hub.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "e2e/sim_harness.h"
#include "platform/core/log.h"
#include "platform/ui/slider.h"

namespace qm::test {
namespace {

constexpr double frame_seconds = 1.0 / 60.0;
constexpr int quiet_ms = 40;  // as the sim waits for transfers in flight

// A whole number goes out as a JSON number, as the real configuration has it; anything else as text.
nlohmann::json version_value(const std::string& text) {
    int v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up. For "2.5" the parser stops at the point with 2 read, so the
    // value goes out as the string "2.5"; an empty text stays an empty string.
    if (!text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size()) return v;
    return text;
}

}  // namespace

std::string remote_config_document(const std::vector<ServedGame>& games) {
    nlohmann::json doc, catalogue = nlohmann::json::object(), first = nlohmann::json::object(),
                        second = nlohmann::json::object(), third = nlohmann::json::object();
    for (std::size_t i = 0; i < games.size(); ++i) {
        const std::string key = "Game" + std::to_string(i + 1);
        const ServedGame& g = games[i];
        catalogue[key] = {{"Game_Name", "Puzzle " + std::to_string(i + 1)},
                          {"Icon_Link", "http://127.0.0.1:1/icon.png"},
                          {"Game_Link", "http://127.0.0.1:1/" + key + "/index.html"}};
        first[key] = {{"Version", version_value(g.version)}, {"Zip_Link", g.first}};
        // An empty digest leaves the key out altogether, so the document looks like one from a
        // configuration without digests.
        if (!g.sha256.empty()) first[key]["Sha256"] = g.sha256;
        second[key] = {{"Zip_Link", g.second}};
        third[key] = {{"Zip_Link", g.third}};
    }
    doc["Games_Json"] = catalogue;
    doc["First_Zip"] = first;
    doc["Second_Zip"] = second;
    doc["Third_Zip"] = third;
    return doc.dump();
}

DownloaderHub::DownloaderHub(std::string data_dir, std::string config_url, Files* files, SettingList settings)
    : data_dir_(std::move(data_dir)) {
    Settings s = *Settings::from_file(project_settings());
    s.set("remote_config_url", std::move(config_url));
    // Applied after the address, so a test's own setting wins over any earlier value, and before
    // the runtime takes the settings over.
    for (auto& [key, value] : settings) s.set(key, value);
    runtime_ = std::make_unique<Runtime>(std::move(s));
    if (files) runtime_->files = files;

    auto record = [this](std::string_view kind, std::string_view text) {
        lines_.push_back(std::string(kind) + ": " + std::string(text));
    };
    runtime_->trace.set_sink(record);
    // Keeps the sink that was set before, for the destructor to restore. The recorder captures
    // this hub, so it must not stay installed after the hub is gone.
    previous_sink_ = set_log_sink([record](LogLevel level, std::string_view line) {
        record(level == LogLevel::log ? "log" : level == LogLevel::warning ? "warning" : "error", line);
    });

    HeadlessDeviceState device;
    device.reachability = Reachability::via_local_area;
    device.data_folder = data_dir_;
    headless_ = std::make_unique<HeadlessBackends>(runtime_->services, *runtime_->world, runtime_->trace, device);
}

DownloaderHub::~DownloaderHub() {
    // The runtime goes first, while the recorder is still set, so lines logged during its shutdown
    // still land in lines_.
    runtime_.reset();
    set_log_sink(previous_sink_);
}

void DownloaderHub::start(int total_games) {
    if (auto started = runtime_->start(project_scene()); !started) throw std::runtime_error(started.error());
    frames(1);
    // Overrides the scene's own count before the walk begins; the panel is still waiting for the
    // configuration after this single frame.
    downloader().total_games = total_games;
}

void DownloaderHub::frames(int count) {
    for (int i = 0; i < count; ++i) {
        if (runtime_->http->in_flight()) {
            // The stall time-out also limits the real wait, in milliseconds: 2 s gives 2000. The
            // cap of 3600 s keeps the product at 3,600,000, which fits an int however large the
            // setting is.
            const double stall = runtime_->settings.get_number("http_stall_timeout", HttpOptions{}.stall_timeout_seconds);
            runtime_->http->wait_until_drained(quiet_ms, static_cast<int>(std::min(stall, 3600.0) * 1000.0));
        }
        // With the flag off, frames go on while a package is still being unpacked, which lets a
        // test look at the states in between.
        if (waits_for_background && runtime_->background.busy()) runtime_->background.wait_idle(10000);
        runtime_->frame(frame_seconds);
    }
}

bool DownloaderHub::run_walk(int max_frames) {
    GameObject& panel = downloader().game_object();
    GameObject& slider = downloader().downloadSlider->game_object();
    for (int i = 0; i < max_frames; ++i) {
        frames(1);
        // The scene shows the slider; only the walk hides it, when it ends.
        if (panel.active_in_hierarchy() && !slider.active_self()) {
            runtime_->background.wait_idle(10000);  // what the walk left to threads, such as old trees
            return true;
        }
    }
    return false;
}

GameDownloader& DownloaderHub::downloader() {
    GameDownloader* d = runtime_->world->scene_root()->get_component_in_children<GameDownloader>();
    if (!d) throw std::runtime_error("the scene has no GameDownloader");
    return *d;
}

std::vector<std::string> DownloaderHub::lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

std::string DownloaderTest::new_data_folder() {
    std::string folder = root / ("data" + std::to_string(++folders_));
    std::filesystem::create_directories(folder);
    return folder;
}

std::unique_ptr<DownloaderHub> DownloaderTest::start_hub(const std::string& data, const std::vector<ServedGame>& games,
                                                         int total_games, Files* files,
                                                         DownloaderHub::SettingList settings) {
    // The counter gives each hub of a test its own document, such as /config1.json and then
    // /config2.json, so a later catalogue does not replace an earlier one on the shared server.
    const std::string path = "/config" + std::to_string(++configs_) + ".json";
    server.serve(path, remote_config_document(games), "application/json");
    auto hub = std::make_unique<DownloaderHub>(data, server.url(path), files, std::move(settings));
    hub->start(total_games);
    return hub;
}

std::string DownloaderTest::serve_zip(const std::string& path, const std::vector<ZipEntryData>& entries) {
    return serve_bytes(path, make_zip(entries));
}

std::string DownloaderTest::serve_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    server.serve(path, std::string(bytes.begin(), bytes.end()), "application/zip");
    return server.url(path);
}

std::vector<ZipEntryData> DownloaderTest::package(const std::string& tag) {
    // The entry with the trailing slash and no data is the folder itself, as zip archives store
    // it.
    return {{"index.html", "<html>" + tag}, {"Build/", ""}, {"Build/game.js", "js " + tag}};
}

void DownloaderTest::install_on_disk(const std::string& folder, const std::string& tag) {
    std::filesystem::create_directories(folder + "/Build");
    write_file(folder + "/index.html", "<html>" + tag);
    write_file(folder + "/Build/game.js", "js " + tag);
    write_file(folder + "/Build/old.dat", "old " + tag);
}

std::vector<std::string> DownloaderTest::files_named(const std::string& name) const {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code overloads end the search quietly on a failure, with what was found so far,
    // where the plain ones would throw.
    for (auto it = std::filesystem::recursive_directory_iterator(root.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name) found.push_back(it->path().string());
    return found;
}

}  // namespace qm::test
