#include "content/package_store.h"

#include <cctype>
#include <set>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/worker.h"
#include "platform/fs/files.h"

using namespace qm;

namespace {

// "Game" + a number + one of the suffixes an update leaves behind: the game folder's name, or nothing.
std::string game_of_leftover(const std::string& name) {
    for (const char* suffix : {".staging", ".old"}) {
        const std::string s = suffix;
        if (!name.starts_with("Game") || !name.ends_with(s) || name.size() <= 4 + s.size()) continue;
        const std::string digits = name.substr(4, name.size() - 4 - s.size());
        bool all_digits = true;
        for (char c : digits) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
        if (all_digits) return name.substr(0, name.size() - s.size());
    }
    return {};
}

}  // namespace

bool seal_staging(Files& files, const std::string& staging) {
    static const std::vector<std::uint8_t> sealed{'w', 'h', 'o', 'l', 'e', '\n'};
    // The marker a linked installed tree brought along is replaced, not written through: write_atomic
    // renames a new file over the name, and syncs the staging folder after.
    return files.sync_tree(staging) && files.write_atomic(path_join(staging, install_marker), sealed);
}

void recover_leftovers(Files& files, const std::string& game) {
    const std::string old = game + ".old";
    const std::string staging = game + ".staging";
    const bool had_leftovers = files.exists(old) || files.exists(staging);
    if (files.folder_exists(old)) {
        // The tree in the game folder counts as whole only when sealed. Without a marker on either side the
        // trees come from a hub that sealed nothing, whose renames alone decided: the game folder stays.
        const bool sealed = files.file_exists(path_join(game, install_marker));
        const bool old_sealed = files.file_exists(path_join(old, install_marker));
        const bool put_back = !files.exists(game) || (!sealed && old_sealed);
        if (put_back && files.exists(game)) {
            if (files.remove_tree(staging) && files.rename(game, staging))
                debug_warning(concat(game, ": the update's files never all reached the disk; it is dropped"));
        }
        if (put_back && !files.exists(game) && files.rename(old, game))
            debug_warning(concat(game, ": put the installed files back after an interrupted update"));
    }
    if (files.exists(old)) files.remove_tree(old);
    if (files.exists(staging)) files.remove_tree(staging);
    if (had_leftovers) files.sync_folder(path_folder(game));
}

void recover_all_leftovers(Files& files, const std::string& data_folder) {
    std::set<std::string> games;
    for (const std::string& name : files.list_folder(data_folder)) {
        const std::string game = game_of_leftover(name);
        if (!game.empty()) games.insert(game);
    }
    for (const std::string& game : games) recover_leftovers(files, path_join(data_folder, game));
}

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
    // Not a failure of the install when the disk will not say: the tree is sealed, and a start after a power
    // cut finds either name for it whole.
    if (!files.sync_folder(path_folder(game)))
        debug_warning(concat(game, ": the data folder could not be synced after the update"));
    return true;
}

void remove_replaced(Files& files, const std::string& game, Worker* cleanup) {
    const std::string old = game + ".old";
    if (!cleanup) {
        files.remove_tree(old);
        return;
    }
    cleanup->post([&files, old](std::stop_token) { files.remove_tree(old); });
}

std::string download_path(const std::string& game) { return game + ".download"; }

void remove_download(Files& files, const std::string& game) {
    files.remove_file(download_path(game));
    files.remove_file(download_path(game) + ".resume");
}
