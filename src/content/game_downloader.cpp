#include "content/game_downloader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

#include "app/global.h"
#include "content/package_store.h"
#include "content/package_unpacker.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/worker.h"
#include "platform/device/device.h"
#include "platform/fs/files.h"
#include "platform/json/json.h"
#include "platform/net/http.h"
#include "platform/remote_config/remote_config.h"
#include "platform/settings/settings.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

using namespace qm;

namespace {

constexpr Color white{1, 1, 1, 1};
constexpr Color green{0, 1, 0, 1};
constexpr double default_max_package_bytes = 1024.0 * 1024 * 1024;
// The game's share of the slider that unpacking fills, after the download's.
constexpr float unpack_share = 0.1f;

std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, value);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

double max_package_bytes(const Services& services) {
    return services.settings ? services.settings->get_number("max_package_bytes", default_max_package_bytes)
                             : default_max_package_bytes;
}

// The package digest the configuration gives beside the version ("Sha256" in First_Zip), in lowercase hex;
// empty when it gives none.
std::string expected_digest(const Services& services, int n) {
    if (!services.remote_config) return {};
    const auto first = JsonValue::parse(services.remote_config->get_json("First_Zip", "{}"));
    if (!first || !first->is_object()) return {};
    const JsonValue game = first->member(concat("Game", n));
    if (!game.is_object() || !game.has_member("Sha256")) return {};
    std::string digest = game.member("Sha256").text();
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digest;
}

}  // namespace

void GameDownloader::describe(TypeBuilder<GameDownloader>& t) {
    t.field("total_games", &GameDownloader::total_games)
        .field("alert_text", &GameDownloader::alert_text)
        .field("download_status", &GameDownloader::download_status)
        .field("downloadSlider", &GameDownloader::downloadSlider);
    t.op("availableilty_checker", &GameDownloader::availableilty_checker);
}

void GameDownloader::start() {
    Global = find_global(*this);
    availableilty_checker(1);
}

GameDownloader::~GameDownloader() {
    if (cleanup_ && cleanup_.use_count() == 1) cleanup_->wait_idle();
}

qm::Worker& GameDownloader::cleanup() {
    if (!cleanup_) cleanup_ = std::make_shared<qm::Worker>("package-cleanup", services().background);
    return *cleanup_;
}

std::string GameDownloader::game_folder(int n) const {
    return path_join(services().device->data_folder(), concat("Game", n));
}

void GameDownloader::show_slider(bool shown) {
    if (downloadSlider) downloadSlider->game_object().set_active(shown);
}

void GameDownloader::set_alert(const std::string& text, float red, float green_part) {
    if (!alert_text || !alert_text->text->empty()) return;
    alert_text->color = Color{red, green_part, 0, 1};
    alert_text->text = text;
}

void GameDownloader::end_walk(int n) {
    show_slider(false);
    set_alert("Resource Downloaded", 0, 1);
    debug_log(concat("Game", n, "...Download Completed"));
}

void GameDownloader::availableilty_checker(int num) {
    Files& files = *services().files;
    // Ends at the first game that needs a download, at total_games, or at the end of the catalogue.
    for (int n = num;; ++n) {
        show_slider(true);
        game_num = n;
        next_game_num = n + 1;

        const CatalogueRow* row = row_of(Global::games_arr, n);
        if (!row || static_cast<std::size_t>(n) >= Global::current_game_version.size()) {
            debug_error(concat("GameDownloader: the catalogue has no game ", n, "; the walk ends here"));
            show_slider(false);
            return;
        }
        const std::string version_text = element_of(*row, 4);
        const std::optional<int> version = whole_number(version_text);
        if (!version) {
            debug_error(concat("GameDownloader: the version of game ", n, " is not a whole number (\"", version_text,
                               "\"); the walk ends here"));
            show_slider(false);
            return;
        }
        server_game_version = *version;
        First_zipUrl = element_of(*row, 5);
        Second_zipUrl = element_of(*row, 6);
        Third_zipUrl = element_of(*row, 7);
        current_game_version = Global::current_game_version[static_cast<std::size_t>(n)];
        extractPath = game_folder(n);
        recover_leftovers(files, extractPath);
        const std::string marker = path_join(extractPath, "Build");

        debug_log(concat("Game_Path...", extractPath));
        debug_log(concat("Current Version", current_game_version, "...Server_version..", server_game_version));
        if (!files.folder_exists(marker) || current_game_version < server_game_version) {
            files.create_folders(extractPath);
            start_routine(Download_Start("First"));
            return;
        }
        remove_download(files, extractPath);  // what an update left that it no longer needs
        debug_log(concat("Total_Games", total_games, "...next_game..", next_game_num));
        if (total_games < next_game_num) {
            end_walk(n);
            return;
        }
        debug_log(concat("Game", n, "...Already Available...check_next game"));
    }
}

Routine GameDownloader::Download_Start(std::string type) {
    const bool first = type == "First";
    const bool second = type == "Second";
    current_zip_url = first ? First_zipUrl : second ? Second_zipUrl : Third_zipUrl;
    debug_log(concat(game_num, "st Game_", first ? "First" : second ? "Second" : "Third", "_Zip_url...",
                     current_zip_url));

    // Streamed to a file beside the game folder: a large package never sits in memory, and an attempt cut
    // short is continued by the next one at this address.
    Files& files = *services().files;
    const std::string download = download_path(extractPath);
    const std::string expected = expected_digest(services(), game_num);
    HttpRequestOptions options;
    options.body_file = download;
    options.resume = true;
    options.sha256 = !expected.empty();
    options.max_body_bytes = static_cast<std::uint64_t>(max_package_bytes(services()));
    std::shared_ptr<HttpRequest> request = services().http->get(current_zip_url, options);
    while (!request->done()) {
        const float p = request->progress();
        if (download_status) {
            download_status->color = first ? white : green;
            std::string status = concat("Game", game_num, " Resource Downloading...");
            // Single precision, halves to even: 12.5 shows as 12, 37.5 as 38.
            if (p != 0) status += concat(static_cast<int>(std::nearbyint(p * 100.0f)), "%");
            download_status->text = std::move(status);
        }
        if (downloadSlider)
            downloadSlider->value = (static_cast<float>(game_num - 1) + p) / static_cast<float>(total_games);
        co_await next_frame();
    }

    const std::string error = request->error();
    const std::string digest = request->body_sha256();
    request.reset();  // the transfer goes now; the archive waits on disk

    if (error.empty()) {
        std::optional<bool> unpacked;
        if (!expected.empty() && digest != expected) {
            debug_error(concat("Error extracting zip file: the package's SHA-256 is ", digest, ", not ", expected));
            unpacked = false;
        } else {
            // Written on a thread of its own while the frames go on. The download has filled the game's share
            // of the slider; the unpacking fills its last part again.
            auto unpacker = std::make_unique<PackageUnpacker>(files, download, extractPath, max_package_bytes(services()),
                                                              *services().main_queue, services().background,
                                                              before_unpacking_entry);
            while (!unpacker->done()) {
                if (downloadSlider)
                    downloadSlider->value = (static_cast<float>(game_num) - unpack_share * (1 - unpacker->progress())) /
                                            static_cast<float>(total_games);
                co_await next_frame();
            }
            const PackageUnpacker::Outcome& outcome = unpacker->outcome();
            if (outcome.abandoned) co_return;
            for (const std::string& line : outcome.errors) debug_error(line);
            // The staging tree is sealed (durable) by now; the swap is synced before the version is recorded.
            unpacked = outcome.success && put_in_place(files, unpacker->staging(), extractPath);
        }
        remove_download(files, extractPath);
        if (*unpacked) {
            const std::string installed = extractPath;  // the walk below moves on to the next game
            debug_log(concat("Game", game_num, "...Download Completed"));
            Global::current_game_version[static_cast<std::size_t>(game_num)] = server_game_version;
            if (next_game_num <= total_games) {
                availableilty_checker(next_game_num);
            } else {
                set_alert("Resource Completed", 0, 1);
                show_slider(false);
            }
            if (Global) Global->SaveGame();
            // Last: until the save holds the new version, the replaced tree is what a start may fall back to.
            remove_replaced(files, installed, &cleanup());
            co_return;
        }
        debug_error("Error extracting files. Please try again.");
        set_alert(concat("Error extracting", game_num), 1, 0);
    } else {
        debug_error("Error downloading game zip file: " + error);
        set_alert(concat("Error downloading", game_num), 1, 0);
    }

    // Fall over to the next address; after the third, the game keeps its recorded version.
    if (first) {
        start_routine(Download_Start("Second"));
    } else if (second) {
        start_routine(Download_Start("Third"));
    } else if (next_game_num <= total_games) {
        availableilty_checker(next_game_num);
    } else {
        show_slider(false);
    }
}
