// The downloader's walk over the catalogue: which games it skips, how it falls over between a game's three
// addresses, what the panel shows meanwhile, and where the walk stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/global.h"
#include "app/save/save_record.h"
#include "content/downloader_hub.h"
#include "e2e/sim_harness.h"
#include "platform/fs/files.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

namespace qm::test {
namespace {

const Color red{1, 0, 0, 1};
const Color green{0, 1, 0, 1};
const Color white{1, 1, 1, 1};

// Reads the version list back from the save on disk, indexed by game number. A missing file, a
// save that does not decode and a save without the list all give an empty vector, on which the
// callers' at(1) throws and fails the test.
std::vector<std::int32_t> saved_versions(const std::string& data) {
    DiskFiles files;
    auto bytes = files.read_all(data + "/Quillmoor.txt");
    if (!bytes) return {};
    DecodeResult decoded = decode_save(*bytes);
    return decoded ? decoded.save->current_game_version.value_or(std::vector<std::int32_t>{})
                   : std::vector<std::int32_t>{};
}

// Whether `expected` occur in `lines` in this order (other lines may come between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    long at = 0;
    for (const auto& line : expected) {
        const long found = SimHarness::index_of(lines, line, at);
        if (found < 0) return ::testing::AssertionFailure() << "missing (in this order): " << line;
        // Searching goes on after the match, so a line expected twice must also occur twice. The
        // test with three failing addresses relies on this for its repeated HTTP 500 line.
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

// A game is fetched when its "Build" folder is missing or its installed version is below the
// server's. So 3 against "2" is left alone, 1 against "2" is fetched, and 2 against "2" depends on
// the folder.
TEST_F(DownloaderTest, SkipsCurrentGamesAndDownloadsMissingOrOlderOnes) {
    struct Case {
        const char* what;
        int installed;
        const char* server;
        bool build_present;
        bool downloaded;
    } cases[] = {
        {"equal version, Build present", 2, "2", true, false},
        {"installed version higher: no downgrade", 3, "2", true, false},
        {"Build missing, versions equal", 2, "2", false, true},
        {"installed version older", 1, "2", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        // The pointer difference is the case's index, 0 to 3. The server lives for the whole test,
        // so a path per case lets each hit count start from zero.
        const std::string path = "/skip" + std::to_string(&c - cases) + ".zip";
        const std::string url = serve_zip(path, package("new"));
        // Game 2 is complete and current, which gives the walk somewhere to go after game 1. Its
        // addresses are empty, so an attempt to fetch it would log an error and fail the check at
        // the end of the loop.
        install_on_disk(data + "/Game2", "two");
        if (c.build_present) {
            install_on_disk(data + "/Game1", "old");
        } else {
            std::filesystem::create_directories(data + "/Game1");  // the page without its "Build" folder
            write_file(data + "/Game1/index.html", "<html>old");
        }

        auto hub = start_hub(data, {{c.server, url, "", ""}, {"1", "", "", ""}}, 2);
        // Set between the start and the walk: the hub is up, but the versions have not been
        // compared yet.
        Global::current_game_version[1] = c.installed;
        Global::current_game_version[2] = 1;
        ASSERT_TRUE(hub->run_walk());

        const auto& lines = hub->lines();
        EXPECT_TRUE(in_order(lines, {"log: Game_Path..." + hub->game_folder(1),
                                     "log: Current Version" + std::to_string(c.installed) + "...Server_version.." +
                                         c.server}));
        // Exactly one request when the game is fetched: the first address works, so there is
        // neither a retry nor a second download.
        EXPECT_EQ(server.hits(path), c.downloaded ? 1 : 0);
        if (c.downloaded) {
            EXPECT_TRUE(in_order(lines, {"log: 1st Game_First_Zip_url..." + url, "log: Game1...Download Completed",
                                         "log: Game_Path..." + hub->game_folder(2)}));
            EXPECT_EQ(Global::current_game_version[1], 2);
            EXPECT_EQ(read_file(data + "/Game1/index.html"), "<html>new");
            // The new version must be in the save file as well as in memory, or the next start
            // would fetch the same package again.
            EXPECT_EQ(saved_versions(data).at(1), 2);
        } else {
            EXPECT_TRUE(in_order(lines, {"log: Total_Games2...next_game..2",
                                         "log: Game1...Already Available...check_next game"}));
            EXPECT_EQ(Global::current_game_version[1], c.installed);
            EXPECT_EQ(read_file(data + "/Game1/index.html"), "<html>old");
        }
        // Game 2 is current and the last: the walk ends on it.
        EXPECT_TRUE(in_order(lines, {"log: Total_Games2...next_game..3", "log: Game2...Download Completed"}));
        // The last game logs the completion line although nothing was fetched for it; the "Already
        // Available" line is only for a game with another one after it.
        EXPECT_FALSE(SimHarness::contains(lines, "log: Game2...Already Available...check_next game"));
        GameDownloader& d = hub->downloader();
        EXPECT_EQ(d.alert_text->text, "Resource Downloaded");
        EXPECT_EQ(d.alert_text->color, green);
        EXPECT_TRUE(hub->lines_starting("error: ").empty());
    }
}

// Each row breaks the first address in a different way while the second serves a good package. The
// game must end up installed at version 2 with the alert still red, because the later success does
// not replace the first failure's text.
TEST_F(DownloaderTest, FallsOverToTheNextAddressAndKeepsTheFirstMessage) {
    const std::vector<std::uint8_t> good = make_zip(package("good"));
    server.answer_status("/missing.zip", 404, "no");
    server.serve("/text.zip", "this is no archive", "application/zip");
    // A loopback port with no listener makes the connection itself fail. The wording of that error
    // is left open, so its row gives only the common prefix.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/a.zip";
    struct Case {
        const char* what;
        std::string first;
        std::vector<std::string> errors;  // each error line starts with one of these, in order
        const char* alert;
    } cases[] = {
        {"an HTTP error status", server.url("/missing.zip"),
         {"error: Error downloading game zip file: HTTP 404 Not Found"}, "Error downloading1"},
        {"an empty address", "", {"error: Error downloading game zip file: empty address"}, "Error downloading1"},
        {"nobody listening", unreachable, {"error: Error downloading game zip file: "}, "Error downloading1"},
        {"a body that is not an archive", server.url("/text.zip"),
         {"error: Error extracting zip file: ", "error: Error extracting files. Please try again."},
         "Error extracting1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        const std::string second = serve_bytes("/good" + std::to_string(&c - cases) + ".zip", good);
        auto hub = start_hub(data, {{"2", c.first, second, ""}}, 1);
        ASSERT_TRUE(hub->run_walk());

        const auto errors = hub->lines_starting("error: ");
        // An assertion, since the loop below indexes both lists with the same number. The archive
        // row expects two errors, the cause and then the request to try again; the others expect
        // one.
        ASSERT_EQ(errors.size(), c.errors.size());
        for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
        // Using the last error here proves that the second address is tried only after the first
        // attempt has reported its whole failure.
        EXPECT_TRUE(in_order(hub->lines(), {"log: 1st Game_First_Zip_url..." + c.first, errors.back(),
                                            "log: 1st Game_Second_Zip_url..." + second,
                                            "log: Game1...Download Completed"}));
        GameDownloader& d = hub->downloader();
        EXPECT_EQ(d.alert_text->text, c.alert) << "the first message of the run stays";
        EXPECT_EQ(d.alert_text->color, red);
        EXPECT_EQ(Global::current_game_version[1], 2);
        EXPECT_EQ(saved_versions(data).at(1), 2);
        EXPECT_EQ(read_file(data + "/Game1/Build/game.js"), "js good");
    }
}

// The second address is empty and the other two answer 500, so the walk has to go through three
// attempts. Afterwards the game's version is still 0, not the offered 4, and the save is
// unchanged.
TEST_F(DownloaderTest, AGameWhoseThreeAddressesFailKeepsItsVersionAndNothingIsSaved) {
    server.answer_status("/gone.zip", 500, "broken");
    const std::string gone = server.url("/gone.zip");
    struct Case {
        const char* what;
        int failing;  // the other game is installed and current
    } cases[] = {{"a game before the last: the walk goes on", 1}, {"the last game: the walk ends", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        // Picks the other of the two games: 3 - 1 = 2 and 3 - 2 = 1.
        const int current = 3 - c.failing;
        install_on_disk(data + "/Game" + std::to_string(current), "kept");
        std::vector<ServedGame> games(2, ServedGame{"1", "", "", ""});
        // Games are numbered from 1 but the list starts at 0, so failing game 2 replaces element
        // 1. The other row keeps version 1 and no addresses, as it is already installed.
        games[static_cast<std::size_t>(c.failing - 1)] = {"4", gone, "", gone};
        auto hub = start_hub(data, games, 2);
        Global::current_game_version[static_cast<std::size_t>(current)] = 1;
        DiskFiles files;
        // Taken once the hub is up, when a save already exists, and before the walk. The
        // comparison at the end is byte for byte, so it covers the whole save and not just the
        // version list.
        const auto save_before = files.read_all(data + "/Quillmoor.txt");
        ASSERT_TRUE(save_before);
        ASSERT_TRUE(hub->run_walk());

        const std::string n = std::to_string(c.failing);
        EXPECT_TRUE(in_order(hub->lines(), {
                                               "log: " + n + "st Game_First_Zip_url..." + gone,
                                               "error: Error downloading game zip file: HTTP 500 Internal Server Error",
                                               "log: " + n + "st Game_Second_Zip_url...",
                                               "error: Error downloading game zip file: empty address",
                                               "log: " + n + "st Game_Third_Zip_url..." + gone,
                                               "error: Error downloading game zip file: HTTP 500 Internal Server Error",
                                           }));
        // The count runs on across the cases because they share the server and the path. Two of
        // the three addresses point to it, so it is 2 after the first case and 4 after the second.
        EXPECT_EQ(server.hits("/gone.zip"), 2 * (&c - cases + 1));
        EXPECT_FALSE(SimHarness::contains(hub->lines(), "log: Game" + n + "...Download Completed"));
        // Only a failure of game 1 leaves a game to visit. When game 2 fails as the last one, the
        // walk stops there without a completion line.
        if (c.failing == 1) {
            EXPECT_TRUE(in_order(hub->lines(), {"log: Game_Path..." + hub->game_folder(2),
                                                "log: Game2...Download Completed"}));
        }
        EXPECT_EQ(Global::current_game_version[static_cast<std::size_t>(c.failing)], 0);
        EXPECT_EQ(files.read_all(data + "/Quillmoor.txt"), save_before) << "nothing is saved";
        GameDownloader& d = hub->downloader();
        EXPECT_FALSE(d.downloadSlider->game_object().active_self());
        EXPECT_EQ(d.alert_text->text, "Error downloading" + n);
        EXPECT_EQ(d.alert_text->color, red);
    }
}

TEST_F(DownloaderTest, StatusLineAndSliderFollowTheDownloadOncePerFrame) {
    const std::string body(8000, 'x');  // not an archive: only the progress matters here
    server.answer_status("/404.zip", 404);
    // The percentage is the sent share of 8000 bytes, with halves going to the even number: 1000
    // bytes are 12.5 and show 12, 3000 are 37.5 and show 38. The slider covers the whole
    // catalogue: two games done and half of the third, out of 25, give 2.5 / 25 = 0.1. The status
    // colour tells the address in use, white for the first and green for the second.
    struct Case {
        const char* what;
        std::size_t sent;  // of 8000 bytes; npos: not even the headers
        bool first_fails;
        int current_before;  // games already installed ahead of the one downloading
        int total_games;
        std::string status;
        Color colour;
        float slider;
    } cases[] = {
        {"no progress yet: no percentage", std::string::npos, false, 0, 1, "Game1 Resource Downloading...", white, 0},
        {"12.5 rounds to the even 12", 1000, false, 0, 1, "Game1 Resource Downloading...12%", white, 0.125f},
        {"37.5 rounds to the even 38, on the second address", 3000, true, 0, 1, "Game1 Resource Downloading...38%",
         green, 0.375f},
        {"game 3 of 25 half done", 4000, false, 2, 25, "Game3 Resource Downloading...50%", white, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        const std::string path = "/slow" + std::to_string(&c - cases) + ".zip";
        if (c.sent == std::string::npos) {
            server.stall_before_headers(path, body);
        } else {
            server.stall(path, body, c.sent);
        }
        const int n = c.current_before + 1;
        // The catalogue ends at the game being downloaded even when total_games is 25. The held
        // request keeps the walk on that game, so the missing rows are not reached.
        std::vector<ServedGame> games(static_cast<std::size_t>(n), ServedGame{"1", "", "", ""});
        games.back() = c.first_fails ? ServedGame{"1", server.url("/404.zip"), server.url(path), ""}
                                     : ServedGame{"1", server.url(path), "", ""};
        for (int g = 1; g < n; ++g) install_on_disk(data + "/Game" + std::to_string(g), "ready");
        auto hub = start_hub(data, games, c.total_games);
        // The earlier games count as current through both their files and these versions, so the
        // walk passes them and the slider starts from their share.
        for (int g = 1; g < n; ++g) Global::current_game_version[static_cast<std::size_t>(g)] = 1;

        GameDownloader& d = hub->downloader();
        // Stops as soon as the expected text appears, or after 300 frames. In the second case the
        // wrong text then fails the comparison below, so the test cannot hang.
        for (int frame = 0; frame < 300 && d.download_status->text != c.status; ++frame) hub->frames(1);
        hub->frames(3);  // it holds while the server holds
        EXPECT_EQ(d.download_status->text, c.status);
        EXPECT_EQ(d.download_status->color, c.colour);
        EXPECT_EQ(d.downloadSlider->value, c.slider);
        EXPECT_TRUE(d.downloadSlider->game_object().active_self());
        hub.reset();  // gives the held request up
    }
}

TEST_F(DownloaderTest, AStalledServerIsGivenUpAfterTheStallTimeOutInFrameTime) {
    const std::string data = new_data_folder();
    server.stall("/stuck.zip", std::string(8000, 'x'), 100);
    const std::string good = serve_zip("/good.zip", package("good"));
    // The short time-out is passed as a setting, and the second address is good, so the test can
    // also see that the walk goes on after giving up.
    auto hub = start_hub(data, {{"1", server.url("/stuck.zip"), good, ""}}, 1, nullptr,
                         {{"http_stall_timeout", "2"}});
    const std::string started = "log: 1st Game_First_Zip_url..." + server.url("/stuck.zip");
    const std::string gave_up = "error: Error downloading game zip file: stall time-out: no data for 2 s";
    // The value -1 means not seen yet. The start is noted only the first time its line is found,
    // because the recorded lines are kept and would match again on each later frame.
    std::int64_t start_frame = -1, error_frame = -1;
    for (int frame = 0; frame < 600 && error_frame < 0; ++frame) {
        hub->frames(1);
        const std::int64_t now = hub->runtime().world->time().frame;
        if (start_frame < 0 && SimHarness::contains(hub->lines(), started)) start_frame = now;
        if (SimHarness::contains(hub->lines(), gave_up)) error_frame = now;
    }
    ASSERT_GE(start_frame, 0);
    ASSERT_GE(error_frame, 0);
    // 2 s are 120 frames of 1/60 s, counted from the last byte; allow for the frames the first bytes took.
    // In wall time (each stalled frame waits up to 40 ms for bytes) it would have been about 50 frames.
    EXPECT_GE(error_frame - start_frame, 120);
    // The bound of 150 leaves 30 frames, half a second of frame time, beyond the 120 of the
    // time-out.
    EXPECT_LE(error_frame - start_frame, 150);
    // Polled, because the server notices the closed connection in its own time and not within the
    // frame that gave the request up.
    EXPECT_TRUE(TestServer::wait_until([&] { return server.disconnects() == 1; })) << "the request is released";
    // Continues the same walk from the failed first address; the second one then installs the game
    // at version 1.
    ASSERT_TRUE(hub->run_walk());
    EXPECT_EQ(Global::current_game_version[1], 1);
    EXPECT_EQ(read_file(data + "/Game1/index.html"), "<html>good");
}

// Game 1 is current and is passed normally, then game 2 has no row or a version that is not a
// whole number. The walk must end there with its error, without trying any address and without a
// message on the panel.
TEST_F(DownloaderTest, TheWalkEndsAtAGameItCannotRead) {
    struct Case {
        const char* what;
        std::vector<ServedGame> games;
        std::string error;
    } cases[] = {
        {"no catalogue row", {{"1", "", "", ""}},
         "error: GameDownloader: the catalogue has no game 2; the walk ends here"},
        {"a version with a fraction", {{"1", "", "", ""}, {"2.5", server.url("/never.zip"), "", ""}},
         "error: GameDownloader: the version of game 2 is not a whole number (\"2.5\"); the walk ends here"},
        {"no version at all", {{"1", "", "", ""}, {"", server.url("/never.zip"), "", ""}},
         "error: GameDownloader: the version of game 2 is not a whole number (\"\"); the walk ends here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        install_on_disk(data + "/Game1", "ready");
        // With a total of 3, game 2 is not the last one, so the walk ending there is due to the
        // unreadable row and not to the count.
        auto hub = start_hub(data, c.games, 3);
        Global::current_game_version[1] = 1;
        ASSERT_TRUE(hub->run_walk());
        EXPECT_TRUE(in_order(hub->lines(), {"log: Game1...Already Available...check_next game", c.error}));
        // The line with the game's folder must be absent, so the version is read before the folder
        // is looked at.
        EXPECT_TRUE(hub->lines_starting("log: Game_Path..." + hub->game_folder(2)).empty());
        EXPECT_FALSE(SimHarness::contains(hub->lines(), "log: Game2...Download Completed"));
        EXPECT_EQ(server.hits("/never.zip"), 0);
        GameDownloader& d = hub->downloader();
        EXPECT_FALSE(d.downloadSlider->game_object().active_self());
        // A normal end would show "Resource Downloaded", and a failed download its own text;
        // ending on an unreadable row sets neither.
        EXPECT_EQ(d.alert_text->text, "") << "no outcome message";
    }
}

// The same road as a QA script takes it: the sim's commands and its `state:` line.
TEST_F(DownloaderTest, TheSimShowsThePanelInItsState) {
    server.answer_status("/first.zip", 404);
    const std::string second = serve_zip("/second.zip", package("sim"));
    server.serve("/config.json", remote_config_document({{"3", server.url("/first.zip"), second, ""}}),
                 "application/json");
    SimHarness sim;
    // The address must be set before the start, as the settings go in ahead of the running app.
    sim.run("online\nsetting remote_config_url " + server.url("/config.json") + "\nstart");
    auto* d = sim.sim().runtime()->world->scene_root()->find("Canvas/Game_Downloader");
    ASSERT_TRUE(d);
    // Set after the start, when the component exists, and before the waiting that lets the walk
    // run. The served catalogue has a single row, so a larger total would run into a missing game.
    d->get_component<GameDownloader>()->total_games = 1;
    auto lines = sim.run("wait 2");
    EXPECT_TRUE(in_order(lines, {"log: 1st Game_First_Zip_url..." + server.url("/first.zip"),
                                 "error: Error downloading game zip file: HTTP 404 Not Found",
                                 "log: 1st Game_Second_Zip_url..." + second, "log: Game1...Download Completed"}));

    auto state = sim.state();
    const auto& panel = state["downloader"];
    // The panel keeps traces of both attempts: the red alert text is from the failed first
    // address, while the green status line belongs to the second, which worked.
    EXPECT_EQ(panel["alert_text"], "Error downloading1");
    EXPECT_EQ(panel["alert_color"], nlohmann::json::array({1, 0, 0, 1}));
    EXPECT_EQ(panel["status_color"], nlohmann::json::array({0, 1, 0, 1}));
    // Only the start of the line is compared, because the percentage last shown depends on how the
    // transfer fell across the frames.
    EXPECT_EQ(panel["download_status"].get<std::string>().rfind("Game1 Resource Downloading...", 0), 0u);
    EXPECT_TRUE(panel["slider"].is_number());
    EXPECT_TRUE(state["visible"]["Game_Downloader"].get<bool>());
    // The hidden slider under a visible panel is the sign that the walk is over, the same one
    // run_walk() waits for.
    EXPECT_FALSE(state["visible"]["downloadSlider"].get<bool>());
    EXPECT_EQ(state["current_game_version"][1], 3);
    EXPECT_EQ(saved_versions(sim.data_dir()).at(1), 3);
}

}  // namespace
}  // namespace qm::test
