// A game package as the server sends it, on any bytes, unpacked over an installed game by the hub itself.
// Findings besides crashes: anything written outside the game's folders, a link in the installed game, and
// an installed game that changed although the update was not recorded as done.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/global.h"
#include "fuzz/fuzz_hub.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

const std::string package_url = "http://packages.fuzz/Game1.zip";

std::vector<std::uint8_t> config_document() {
    const std::string doc = R"({"Games_Json": {"Game1": {"Game_Name": "One", "Icon_Link": "v", "Game_Link": "l"}},
        "First_Zip": {"Game1": {"Version": 2, "Zip_Link": ")" + package_url + R"("}},
        "Second_Zip": {"Game1": {"Zip_Link": ""}}, "Third_Zip": {"Game1": {"Zip_Link": ""}}})";
    return {doc.begin(), doc.end()};
}

void write(const stdfs::path& path, const std::string& content) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const bool once = (qm::fuzz::silence_log(), true);
    (void)once;
    qm::test::TempDir scratch;
    // The data folder sits four levels down, so that a name climbing out of it still lands in the scratch.
    const stdfs::path data = stdfs::path(scratch.path()) / "a/b/c/data";
    const stdfs::path game = data / "Game1";
    write(game / "index.html", "installed page");
    write(game / "Build/game.js", "installed code");
    write(stdfs::path(scratch.path()) / "a/outside.txt", "outside");
    const auto installed = qm::test::folder_tree(game);
    const auto before = qm::test::folder_tree(scratch.path());

    bool recorded = false;
    {
        qm::fuzz::FuzzHub hub(data.string(), config_document(),
                              {{package_url, std::vector<std::uint8_t>(bytes, bytes + size)}});
        hub.start();
        // Game 1 is known at version 1; the catalogue offers version 2.
        Global::current_game_version[1] = 1;
        if (!hub.run_walk(600)) std::abort();  // the walk must end
        recorded = Global::current_game_version[1] == 2;
    }

    // Outside the data folder nothing changes; inside it only the game folder and the hub's own files.
    for (const auto& [path, content] : qm::test::folder_tree(scratch.path())) {
        const bool in_data = path.rfind("a/b/c/data/", 0) == 0;
        if (!in_data && (!before.count(path) || before.at(path) != content)) std::abort();
        if (in_data && content == "<link>") std::abort();
        const std::string rest = in_data ? path.substr(11) : "";
        if (in_data && rest != "Game1" && rest.rfind("Game1/", 0) != 0 && rest != "Quillmoor.txt" &&
            rest != "remote-config.cache.json")
            std::abort();
    }
    if (!recorded && qm::test::folder_tree(game) != installed) std::abort();
    return 0;
}
