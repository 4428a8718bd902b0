#include "content/game_downloader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/device/device.h"
#include "platform/fs/files.h"
#include "platform/net/http.h"
#include "platform/settings/settings.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/zip/zip_archive.h"

using namespace qm;

namespace {

constexpr Color white{1, 1, 1, 1};
constexpr Color green{0, 1, 0, 1};
constexpr double default_max_package_bytes = 1024.0 * 1024 * 1024;
// Deflate cannot do much better than about 1030:1, so a package claiming more is built to exhaust the disk.
constexpr double absurd_ratio = 1000;
constexpr std::uint64_t ratio_checked_above = 1024 * 1024;

std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, value);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Why the package as a whole must not be unpacked, judged from the sizes its directory declares (the ZIP
// layer makes sure no entry's data comes out longer than declared).
std::optional<std::string> oversized(const std::vector<ZipEntry>& entries, double max_bytes) {
    std::uint64_t total = 0, compressed = 0;
    for (const ZipEntry& e : entries) {
        total = saturating_add(total, e.size);
        compressed = saturating_add(compressed, e.compressed_size);
    }
    if (static_cast<double>(total) > max_bytes)
        return concat("the package declares ", total, " bytes, more than the limit of ", max_bytes);
    if (total > ratio_checked_above && static_cast<double>(total) > absurd_ratio * static_cast<double>(compressed))
        return concat("the package declares ", total, " bytes from ", compressed,
                      " compressed: not a plausible package");
    return std::nullopt;
}

// Why an entry must not be written: anything that could land outside the game folder, on this platform or
// on one that reads "\" or "C:" as path syntax, and links, which could point anywhere.
std::optional<std::string> unsafe_entry(const ZipEntry& entry) {
    const std::string& name = entry.name;
    if (entry.is_symlink) return "symbolic link entry " + name;
    if (name.find('\\') != std::string::npos) return "entry name with a backslash: " + name;
    if (!name.empty() && name.front() == '/') return "absolute entry name: " + name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return "entry name with a drive letter: " + name;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(at, slash - at, "..") == 0) return "entry name climbs out of the game folder: " + name;
        at = slash + 1;
    }
    return std::nullopt;
}

// An update is unpacked into "GameN.staging" and swapped in by two renames through "GameN.old". A stop in
// between leaves one of these states, put right here before the game is looked at.
void recover_leftovers(Files& files, const std::string& game) {
    const std::string old = game + ".old";
    const std::string staging = game + ".staging";
    if (!files.exists(game) && files.folder_exists(old)) {
        if (files.rename(old, game))
            debug_warning(concat(game, ": put the installed files back after an interrupted update"));
    }
    if (files.exists(old)) files.remove_tree(old);
    if (files.exists(staging)) files.remove_tree(staging);
}

// Swaps the unpacked staging folder in for the game folder. At every moment one of the two complete trees
// is either in place or named "GameN.old", which recover_leftovers puts back.
bool put_in_place(Files& files, const std::string& staging, const std::string& game) {
    const std::string old = game + ".old";
    files.remove_tree(old);
    if (!files.rename(game, old)) {
        debug_error(concat("Error installing the package: ", game, " cannot be moved aside"));
        files.remove_tree(staging);
        return false;
    }
    if (!files.rename(staging, game)) {
        debug_error(concat("Error installing the package: ", staging, " cannot be moved into place"));
        files.rename(old, game);  // should this fail too, recover_leftovers puts it back on the next start
        files.remove_tree(staging);
        return false;
    }
    files.remove_tree(old);
    return true;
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
    Global_ = qm::Ref<Global>(find_global(*this));
    availableilty_checker(1);
}

std::string GameDownloader::game_folder(int n) const {
    return path_join(services().device->data_folder(), concat("Game", n));
}

void GameDownloader::show_slider(bool shown) {
    if (downloadSlider) downloadSlider->game_object().set_active(shown);
}

void GameDownloader::set_alert(const std::string& text, float red, float green_part) {
    if (!alert_text || !alert_text->text.empty()) return;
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

    std::shared_ptr<HttpRequest> request = services().http->get(current_zip_url);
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
    std::vector<std::uint8_t> body = error.empty() ? request->take_body() : std::vector<std::uint8_t>();
    request.reset();  // the transfer goes now; the body alone is held until it is unpacked

    if (error.empty()) {
        if (unpack(std::move(body))) {
            debug_log(concat("Game", game_num, "...Download Completed"));
            Global::current_game_version[static_cast<std::size_t>(game_num)] = server_game_version;
            if (next_game_num <= total_games) {
                availableilty_checker(next_game_num);
            } else {
                set_alert("Resource Completed", 0, 1);
                show_slider(false);
            }
            if (Global_) Global_->SaveGame();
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

bool GameDownloader::unpack(std::vector<std::uint8_t> body) {
    Files& files = *services().files;
    std::string error;
    std::unique_ptr<ZipArchive> archive = ZipArchive::open(std::move(body), error);
    if (!archive) {
        debug_error("Error extracting zip file: " + error);
        return false;
    }
    const double max_bytes =
        services().settings ? services().settings->get_number("max_package_bytes", default_max_package_bytes)
                            : default_max_package_bytes;
    if (auto why = oversized(archive->entries(), max_bytes)) {
        debug_error("Error extracting zip file: " + *why);
        return false;
    }

    // Unpacked over hard links of the installed files, so that the result holds the older files the archive
    // does not contain, while the installed folder stays as it is until the swap.
    const std::string staging = extractPath + ".staging";
    files.remove_tree(staging);
    if (!files.link_tree(extractPath, staging)) {
        debug_error(concat("Error installing the package: ", staging, " cannot be prepared"));
        files.remove_tree(staging);
        return false;
    }

    bool success = true;
    const std::vector<ZipEntry>& entries = archive->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& entry = entries[i];
        if (auto why = unsafe_entry(entry)) {
            debug_error("Error extracting zip file: " + *why);
            success = false;
            break;
        }
        const std::string target = path_join(staging, entry.name);
        if (entry.name.ends_with('/')) {
            if (!files.create_folders(target)) {
                debug_error("Error extracting file: " + entry.name);
                success = false;
            }
            continue;
        }
        // Many archives carry no folder entries at all: the folders a file needs are made here. The name has
        // passed the checks above, so they lie inside the staging folder.
        const std::size_t slash = entry.name.rfind('/');
        if (slash != std::string::npos && !files.create_folders(path_join(staging, entry.name.substr(0, slash)))) {
            debug_error("Error extracting file: " + entry.name);
            success = false;
            continue;
        }
        // The target may be a link to the installed file: writing through it would change the installed game.
        // Removing it first makes the write create a file of its own.
        if (!files.remove_file(target)) {
            debug_error("Error extracting file: " + entry.name);
            success = false;
            continue;
        }
        const ZipResult written = archive->write_entry(i, target, files);
        if (written.status == ZipStatus::invalid_data) {
            debug_error("Error extracting zip file: " + written.message);
            success = false;
            break;
        }
        if (!files.file_exists(target) || files.length(target) != static_cast<std::int64_t>(entry.size)) {
            debug_error("Error extracting file: " + entry.name);
            success = false;
        }
    }
    archive.reset();

    if (!success) {
        files.remove_tree(staging);
        return false;
    }
    return put_in_place(files, staging, extractPath);
}
