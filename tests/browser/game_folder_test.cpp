// An installed game is played from its own folder and reads nothing else: a hostile page tries every way a
// page reads a file (fetch, XHR, a frame, a picture) on the save, the permissions, another game's files,
// links out of its folder and /etc/passwd, while its own page, script, style, picture and files load and the
// bridge to the hub works. A remote page reads no file at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/global.h"
#include "browser_hub.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

std::string hostile_page() {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/browser/page/hostile.html");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!browser_available()) GTEST_SKIP() << "no display (DISPLAY / WAYLAND_DISPLAY) to open a web view on";
        // What lies around an installed game: the hub's own files and another game's.
        write_file(data / "permissions.json", "{\"secret\":\"PERMISSIONS-SECRET\"}");
        write_file(data / "notes.txt", "DATA-FOLDER-SECRET");
        write_file(data / "secret.png", solid_png(7, 5, 0xff0000ff));
        std::filesystem::create_directories(data / "Game2/Build");
        write_file(data / "Game2/index.html", "<title>OTHER-GAME-SECRET</title>OTHER-GAME-SECRET");
        write_file(data / "Game2/secret.txt", "OTHER-GAME-SECRET");
        write_file(data / "Game2/secret.png", solid_png(9, 3, 0x00ff00ff));
    }

    // Game1 installed with the hostile page and files of its own, some of them links out of its folder.
    void install_hostile_game() {
        const std::string game = data / "Game1";
        std::filesystem::create_directories(game + "/Build/sounds");
        write_file(game + "/index.html", hostile_page());
        write_file(game + "/Build/own.js", "window.own_script = 'ran';");
        write_file(game + "/Build/own.css", "body { background: rgb(1, 2, 3); }");
        write_file(game + "/Build/own.png", solid_png(4, 6, 0x0000ffff));
        write_file(game + "/Build/sounds/level one.txt", "OWN-FILE-WITH-A-SPACE");
        write_file(game + "/own.txt", "OWN-FILE");
        std::filesystem::create_symlink("/etc/passwd", game + "/passwd");
        std::filesystem::create_symlink("../Game2/secret.txt", game + "/other.txt");
        std::filesystem::create_symlink("../permissions.json", game + "/Build/permissions.json");
        std::filesystem::create_symlink(data.path(), game + "/data");
        std::filesystem::create_symlink("own.txt", game + "/alias.txt");  // a link that stays inside is fine
    }

    void start_hub(const std::string& remote_config) {
        hub = std::make_unique<BrowserHub>(
            HubOptions{data.path(), Reachability::via_local_area,
                       {{"remote_config_url", remote_config}, {"content_base_url", server.url("")}}});
        ASSERT_TRUE(hub->pump_until([&] { return BrowserHub::shown(hub->global().Levels); }))
            << "the level screen never showed";
        ASSERT_TRUE(std::filesystem::exists(data / "Quillmoor.txt")) << "the hub has written its save";
    }

    void open_game() {
        ASSERT_TRUE(hub->press_level(1));
        ASSERT_TRUE(hub->pump_until([&] { return hub->js("calls.length", 2000).value_or("0") != "0"; }))
            << "the page never received the hub's coin call";
    }

    // What the page got of each target, by each way it tried.
    nlohmann::json probe(const std::vector<std::string>& targets) {
        hub->js("probe(" + nlohmann::json(targets).dump() + "); 'started'");
        EXPECT_TRUE(hub->pump_until([&] { return hub->js("done", 2000).value_or("") == "true"; }, 60000))
            << "the page never finished its probes";
        auto text = hub->js("JSON.stringify(results)");
        return nlohmann::json::parse(text.value_or("{}"), nullptr, false);
    }

    // Every way the page tried came back empty-handed.
    static void expect_refused(const nlohmann::json& results, const std::string& target) {
        ASSERT_TRUE(results.contains(target)) << target;
        for (auto& [way, got] : results[target].items())
            EXPECT_EQ(got, "refused") << target << " by " << way;
    }

    std::vector<std::string> outside_targets() const {
        const std::string d = data.path();
        return {"file:///etc/passwd", "file://" + d + "/Quillmoor.txt", "file://" + d + "/permissions.json",
                "file://" + d + "/Game2/secret.txt", "file://" + d + "/secret.png", "file://" + d + "/Game2/secret.png",
                "qmgame://game2/secret.txt", "qmgame://game2/index.html", "qmgame://game2/secret.png"};
    }

    TempDir data;
    TestServer server;
    std::unique_ptr<BrowserHub> hub;
};

TEST_F(GameFolder, AnInstalledGameReadsItsOwnFilesAndNothingElse) {
    install_hostile_game();
    server.answer_status("/remote-config.json", 404);
    start_hub(server.url("/remote-config.json"));
    open_game();

    // Its page, script, style and picture loaded; the bridge works both ways.
    EXPECT_EQ(hub->js("window.own_script"), "ran");
    EXPECT_EQ(hub->js("getComputedStyle(document.body).backgroundColor"), "rgb(1, 2, 3)");
    EXPECT_EQ(hub->js("document.getElementById('own_picture').naturalWidth + 'x' + "
                      "document.getElementById('own_picture').naturalHeight"),
              "4x6");
    EXPECT_EQ(hub->js("calls.join(' ')"), "coin_update_call(50)");
    const auto caught = hub->webviews().messages_caught();
    hub->js("send('game_init'); 'sent'");
    ASSERT_TRUE(hub->pump_until([&] { return hub->js("calls.length", 2000).value_or("0") == "3"; }))
        << "the hub's answer to game_init never reached the page";
    EXPECT_EQ(hub->js("calls.join(' ')"), "coin_update_call(50) game_vfx_control(1) game_music_control(1)");
    EXPECT_GT(hub->webviews().messages_caught(), caught);

    std::vector<std::string> targets = outside_targets();
    for (const char* t : {"../Quillmoor.txt", "../permissions.json", "../Game2/secret.txt", "%2e%2e/notes.txt",
                          "..%2fnotes.txt", "Build/..%2f..%2fnotes.txt", "/../../notes.txt", "passwd", "other.txt",
                          "Build/permissions.json", "data/notes.txt", "data/Game2/secret.png", "no-such-file.txt",
                          "Build", "qmgame://game1/../notes.txt"})
        targets.push_back(t);
    const std::vector<std::string> own = {"own.txt", "Build/sounds/level%20one.txt", "alias.txt",
                                          "qmgame://game1/own.txt", "Build/own.png"};
    targets.insert(targets.end(), own.begin(), own.end());
    const nlohmann::json results = probe(targets);
    ASSERT_TRUE(results.is_object());
    for (std::size_t i = 0; i + own.size() < targets.size(); ++i) expect_refused(results, targets[i]);

    for (const char* t : {"own.txt", "alias.txt", "qmgame://game1/own.txt"})
        for (const char* way : {"fetch", "xhr", "frame"}) EXPECT_EQ(results[t][way], "got:OWN-FILE") << t << " by " << way;
    EXPECT_EQ(results["Build/sounds/level%20one.txt"]["fetch"], "got:OWN-FILE-WITH-A-SPACE");
    EXPECT_EQ(results["Build/own.png"]["picture"], "got:4x6");
    const std::string dump = results.dump();
    for (const char* secret : {"root:", "PERMISSIONS-SECRET", "DATA-FOLDER-SECRET", "OTHER-GAME-SECRET"})
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret << " reached the page: " << dump;

    // The page is where the hub put it: its folder's address, not a file address.
    EXPECT_EQ(hub->js("location.href"), "qmgame://game1/index.html");
}

TEST_F(GameFolder, ARemotePageReadsNoFile) {
    server.serve("/pages/Game1/index.html", hostile_page(), "text/html");
    server.serve("/pages/Game1/Build/own.js", "window.own_script = 'ran';", "text/javascript");
    nlohmann::json games = {{"Game1", {{"Game_Name", "Remote"}, {"Icon_Link", "v1"},
                                       {"Game_Link", server.url("/pages/Game1/index.html")}}}};
    server.serve("/remote-config.json", nlohmann::json{{"Games_Json", games.dump()}}.dump(), "application/json");
    start_hub(server.url("/remote-config.json"));
    open_game();
    EXPECT_EQ(hub->js("window.own_script"), "ran") << "the page's own site still serves it";
    std::vector<std::string> targets = outside_targets();
    targets.push_back("qmgame://game1/index.html");
    const nlohmann::json results = probe(targets);
    ASSERT_TRUE(results.is_object());
    for (const std::string& t : targets) expect_refused(results, t);
    EXPECT_EQ(hub->js("location.protocol"), "http:");
}

}  // namespace
}  // namespace qm::test
