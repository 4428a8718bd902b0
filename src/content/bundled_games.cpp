#include "content/bundled_games.h"

#include <charconv>
#include <utility>

#include "content/package_store.h"
#include "platform/core/log.h"
#include "platform/fs/files.h"
#include "platform/json/json.h"

using namespace qm;

namespace {

// Stops at the first failure and leaves what it has copied, so the caller has to remove the
// target. A failed close counts as a failed copy, since buffered data may not have been written.
bool copy_tree(Files& files, const std::string& from, const std::string& to) {
    if (!files.create_folders(to)) return false;
    for (const std::string& name : files.list_folder(from)) {
        const std::string source = path_join(from, name);
        const std::string target = path_join(to, name);
        if (files.folder_exists(source)) {
            if (!copy_tree(files, source, target)) return false;
            continue;
        }
        auto bytes = files.read_all(source);
        std::unique_ptr<FileWriter> writer = bytes ? files.open_write(target) : nullptr;
        if (!writer || !writer->write(bytes->data(), bytes->size()) || !writer->close()) return false;
    }
    return true;
}

// Gives -1 unless the whole text is a number that fits an int: "12" gives 12, "12a" gives -1
// because parsing stops before the end.
int version_of(const JsonValue& first, const std::string& key) {
    const std::string text = first.member(key).member("Version").text();
    int value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() ? -1 : value;
}

}  // namespace

int install_bundled_games(Files& files, const std::string& bundle, const std::string& data_folder,
                          std::vector<std::int32_t>& versions) {
    if (bundle.empty()) return 0;
    const std::string config_file = path_join(bundle, "remote-config.json");
    auto bytes = files.read_all(config_file);
    if (!bytes) return 0;
    auto config = JsonValue::parse(std::string(bytes->begin(), bytes->end()));
    const JsonValue first = config ? config->member("First_Zip") : JsonValue();
    if (!first.is_object()) {
        debug_error(concat("bundled games: ", config_file, " names no versions; nothing installed"));
        return 0;
    }
    int installed = 0;
    std::vector<std::pair<std::size_t, int>> placed;
    for (std::size_t n = 1; n < versions.size(); ++n) {
        const std::string key = concat("Game", n);
        const std::string pages = path_join(path_join(bundle, "pages"), key);
        const std::string game = path_join(data_folder, key);
        const int version = version_of(first, key);
        // A game recorded and in place stays; one in place but recorded as nothing (a start cut off before
        // its save) is installed again, so that it gets its record.
        if (version < 0 || !files.folder_exists(path_join(pages, "Build")) ||
            (versions[n] != 0 && files.folder_exists(path_join(game, "Build"))))
            continue;
        // In the order an update keeps: copied beside the game folder, made durable and sealed, then renamed
        // in whole; a stop halfway leaves a staging tree that the next start removes.
        const std::string staging = game + ".staging";
        files.remove_tree(staging);
        files.remove_tree(game);  // nothing recorded for it: it holds nothing that counts
        if (!copy_tree(files, pages, staging) || !seal_staging(files, staging) || !files.rename(staging, game)) {
            files.remove_tree(staging);
            debug_error(concat("bundled games: ", key, " could not be installed into ", game));
            continue;
        }
        placed.emplace_back(n, version);
    }
    if (placed.empty()) return 0;
    // The renames reach the disk before the caller's save records the versions: a cut never leaves a version
    // recorded for a tree that is not there. (A recorded version whose tree a cut lost is installed again.)
    if (!files.sync_folder(data_folder))
        debug_warning(concat("bundled games: the data folder ", data_folder, " could not be synced"));
    for (const auto& [n, version] : placed) versions[n] = version;
    installed = static_cast<int>(placed.size());
    debug_log(concat("bundled games: installed ", installed, " from ", bundle));
    return installed;
}
