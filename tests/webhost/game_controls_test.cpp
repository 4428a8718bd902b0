// The hub's own controls over a game, headless: the home control follows the game view and does what the
// page's home message does; a failed load gets its card, one error line, "Try again" and "Back to levels".
#include <gtest/gtest.h>

#include "e2e/sim_harness.h"
#include "platform/webview/webview.h"
#include "webhost/game_controls.h"

namespace qm::test {
namespace {

constexpr const char* home_control = "press Overlay/Game_Controls/Game_Home_btn";
constexpr const char* back_to_levels = "press Overlay/Game_Controls/Load_Failed_mc/Host_Home_btn";
constexpr const char* try_again = "press Overlay/Game_Controls/Load_Failed_mc/Retry_btn";

// The lines a run printed that tell what the hub did (sounds and logs aside).
std::vector<std::string> effects(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines)
        if (l.rfind("webview: ", 0) == 0 || l.rfind("page: ", 0) == 0) out.push_back(l);
    return out;
}

TEST(GameControlsSim, TheHomeControlFollowsTheGameViewAndActsAsThePagesHomeMessage) {
    // What the page's home message does, in a hub of its own (the hub's shared state is one a process).
    std::vector<std::string> by_message;
    {
        SimHarness sim;
        sim.start_offline();
        sim.run("level 2\nframes 2");
        by_message = effects(sim.run("message Quillmoor_1?name=Home_btn\nframes 1"));
    }
    SimHarness sim;
    sim.start_offline();
    EXPECT_FALSE(sim.state()["game_controls"]["home"].get<bool>()) << "no game, no control";
    sim.run("level 2\nframes 2");
    EXPECT_TRUE(sim.state()["game_controls"]["home"].get<bool>());
    auto by_control = effects(sim.run(std::string(home_control) + "\nframes 1"));
    EXPECT_EQ(by_control, by_message);
    EXPECT_EQ(by_control, (std::vector<std::string>{"webview: frame 0 0 0 0"}));
    auto s = sim.state();
    EXPECT_TRUE(s["visible"]["Host_Menu"].get<bool>());
    EXPECT_FALSE(s["game_controls"]["home"].get<bool>()) << "the control gives way to the host menu";

    // Back in the game it shows again; the exit dialog hides it as well, and the game's end for good.
    sim.run("press Canvas/Host_Menu/Close_btn\nframes 1");
    EXPECT_TRUE(sim.state()["game_controls"]["home"].get<bool>());
    sim.run("back\nframes 2");
    EXPECT_FALSE(sim.state()["game_controls"]["home"].get<bool>());
    sim.run("press Canvas/Exit_mc/No_btn\nframes 1");
    EXPECT_TRUE(sim.state()["game_controls"]["home"].get<bool>());
    sim.run("message Quillmoor_1?name=game_end\nframes 1");
    EXPECT_FALSE(sim.state()["game_controls"]["home"].get<bool>()) << "no game after its end";
}

TEST(GameControlsSim, AFailedLoadShowsTheCardLogsOnceAndOffersTheWayOn) {
    struct Case {
        const char* failure;
        const char* says;
    };
    const Case cases[] = {
        {"unreachable", "The game's server (127.0.0.1:8765) could not be reached."},
        {"missing", "The game's files are missing from this computer (Game3/index.html)."},
        {"404", "The game's server answered with an error: 404 Not Found."},
        {"599", "The game's server answered with an error: 599."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        SimHarness sim;
        sim.start_offline();
        sim.run("autoload off\nlevel 3\nframes 2");
        auto failed = sim.run(std::string("load-failed ") + c.failure + "\nframes 3");
        EXPECT_EQ(SimHarness::with_prefix(failed, "error: Page failed to load: ").size(), 1u);
        // The failed load's page-finished is the usual one: the cover goes up and the coins are sent.
        EXPECT_TRUE(SimHarness::contains(failed, "page: coin_update_call(50);"));
        auto s = sim.state();
        EXPECT_TRUE(s["visible"]["Black_mc"].get<bool>());
        EXPECT_TRUE(s["game_controls"]["load_failed"].get<bool>());
        EXPECT_FALSE(s["game_controls"]["home"].get<bool>());
        EXPECT_NE(s["game_controls"]["load_failed_text"].get<std::string>().find(c.says), std::string::npos)
            << s["game_controls"]["load_failed_text"];

        // A host menu over it takes the card away with the game; closing the menu brings both back.
        sim.run("message Quillmoor_1?name=Home_btn\nframes 1");
        EXPECT_FALSE(sim.state()["game_controls"]["load_failed"].get<bool>());
        sim.run("press Canvas/Host_Menu/Close_btn\nframes 1");
        EXPECT_TRUE(sim.state()["game_controls"]["load_failed"].get<bool>());

        // "Try again" reloads; the card stays a moment saying so, even when the load fails again at once.
        EXPECT_EQ(sim.state()["game_controls"]["retry_label"], "Try again");
        auto retry = sim.run(std::string(try_again) + "\nframes 1");
        EXPECT_TRUE(SimHarness::contains(retry, "webview: reload"));
        s = sim.state();
        EXPECT_TRUE(s["game_controls"]["load_failed"].get<bool>());
        EXPECT_EQ(s["game_controls"]["retry_label"], "Loading…");
        sim.run(std::string("load-failed ") + c.failure + "\nframes 1");
        EXPECT_EQ(sim.state()["game_controls"]["retry_label"], "Loading…");
        sim.run("wait 1");
        s = sim.state();
        EXPECT_TRUE(s["game_controls"]["load_failed"].get<bool>());
        EXPECT_EQ(s["game_controls"]["retry_label"], "Try again");

        // "Back to levels" is the host menu's home path.
        auto home = sim.run(std::string(back_to_levels) + "\nframes 1");
        EXPECT_TRUE(SimHarness::contains(home, "log: click_fun..mc...name...Host_Home_btn"));
        EXPECT_TRUE(SimHarness::contains(home, "webview: destroy"));
        s = sim.state();
        EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
        EXPECT_EQ(s["webview"], "none");
        EXPECT_FALSE(s["game_controls"]["load_failed"].get<bool>());
    }
}

TEST(GameControlsSim, ATryAgainThatLoadsTakesTheCardAwayAfterItsMoment) {
    SimHarness sim;
    sim.start_offline();
    sim.run("autoload off\nlevel 3\nframes 2\nload-failed unreachable\nframes 2");
    sim.run("press Overlay/Game_Controls/Load_Failed_mc/Retry_btn\nframes 1\nloaded 200\nframes 1");
    EXPECT_TRUE(sim.state()["game_controls"]["load_failed"].get<bool>()) << "still saying it loads";
    sim.run("wait 1");
    auto s = sim.state();
    EXPECT_FALSE(s["game_controls"]["load_failed"].get<bool>());
    EXPECT_TRUE(s["game_controls"]["home"].get<bool>());
    EXPECT_EQ(s["game_controls"]["retry_label"], "Try again");
}

// A page that speaks the bridge keeps the hub's home control, unless it also says it draws its own; the
// next game starts without that word.
TEST(GameControlsSim, OnlyAPageThatSaysItDrawsItsOwnHomeButtonLosesTheHubs) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 2\nframes 2\nmessage Quillmoor_1?name=game_init\nframes 1");
    EXPECT_TRUE(sim.state()["game_controls"]["home"].get<bool>()) << "game_init alone leaves the way home to us";
    sim.run("message Quillmoor_1?name=own_home_btn\nframes 1");
    EXPECT_FALSE(sim.state()["game_controls"]["home"].get<bool>());
    sim.run("message Quillmoor_1?name=game_end\nframes 2");
    sim.run("level 3\nframes 2\nmessage Quillmoor_1?name=game_init\nframes 1");
    EXPECT_TRUE(sim.state()["game_controls"]["home"].get<bool>()) << "a new page has said nothing yet";
}

TEST(GameControlsSim, ALoadThatWorksHasNoCardAndTheCommandChecksWhatFailed) {
    SimHarness sim;
    sim.start_offline();
    sim.run("autoload off\nlevel 1\nframes 2\nloaded 200\nframes 1");
    EXPECT_FALSE(sim.state()["game_controls"]["load_failed"].get<bool>());
    EXPECT_TRUE(sim.state()["game_controls"]["home"].get<bool>());
    EXPECT_NE(sim.run_expecting_error("load-failed 200").find("usage: load-failed"), std::string::npos);
    EXPECT_NE(sim.run_expecting_error("load-failed nowhere").find("usage: load-failed"), std::string::npos);
}

TEST(LoadFailureText, SaysWhatFailedWithoutTheAddressesSecrets) {
    struct Case {
        LoadFailure failure;
        std::string text;
    } cases[] = {
        {{LoadError::unreachable, 0, "https://user:pw@games.example:8443/pages/Game1/index.html?key=s3cret", "x"},
         "The game's server (games.example:8443) could not be reached. Check the connection, then try again."},
        {{LoadError::missing_file, 0, "/data/Game7/index.html", "no such file"},
         "The game's files are missing from this computer (Game7/index.html)."},
        {{LoadError::http_status, 503, "http://h/p", ""}, "The game's server answered with an error: 503 Service Unavailable."},
        {{LoadError::other, 0, "http://h/p", "TLS handshake failed for http://h/p?key=s3cret"},
         "The game's page could not be opened: TLS handshake failed for http://h/p"},
        {{LoadError::other, 0, "http://h/p", ""}, "The game's page could not be opened."},
    };
    for (const auto& c : cases) EXPECT_EQ(load_failure_text(c.failure), c.text);
}

}  // namespace
}  // namespace qm::test
