// The hub's own controls around a running game: back key and exit dialog, focus, the click dispatcher.
#include <gtest/gtest.h>

#include "app/global.h"
#include "e2e/sim_harness.h"

namespace qm::test {
namespace {


// Back key, focus, clicks and menu calls are sent as commands to a fresh hub, and the tests read
// the printed lines and the state. With a game open, the back key collapses its view and raises
// the exit dialog; "no" brings the view back and "yes" quits. The same calls are then made without
// a game, where the page must hear nothing. Global's static members are shared by every hub in the
// process, and two tests write to them directly.
TEST(BackKey, DuringAGameCollapsesItAndTheDialogDecides) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 1\nframes 2");
    auto back = sim.run("back\nframes 1");
    EXPECT_TRUE(SimHarness::contains(back, "sound: play click"));
    auto s = sim.state();
    EXPECT_EQ(s["webview"], "collapsed");
    EXPECT_TRUE(s["visible"]["Exit_mc"].get<bool>());
    auto no = sim.run("call exit_no_fun");
    EXPECT_TRUE(SimHarness::contains(no, "sound: play close"));
    EXPECT_TRUE(SimHarness::contains(no, "log: backtogame"));
    s = sim.state();
    EXPECT_EQ(s["webview"], "shown");
    EXPECT_FALSE(s["visible"]["Exit_mc"].get<bool>());
    auto yes = sim.run("back\nframes 1\ncall exit_yes_fun");
    EXPECT_TRUE(SimHarness::contains(yes, "quit: "));
}

TEST(BackKey, OnTheLevelScreenTheNoButtonOnlyHidesTheDialog) {
    SimHarness sim;
    sim.start_offline();
    sim.run("back\nframes 1");
    EXPECT_TRUE(sim.state()["visible"]["Exit_mc"].get<bool>());
    auto no = sim.run("call exit_no_fun");
    // The same call logs "backtogame" when a game is open, so its absence shows that no view was
    // restored.
    EXPECT_FALSE(SimHarness::contains(no, "log: backtogame"));
    EXPECT_FALSE(sim.state()["visible"]["Exit_mc"].get<bool>());
}

TEST(BackKey, WithTheHostMenuOpenTheNoButtonRestoresTheGameBehindIt) {
    SimHarness sim;
    sim.start_offline();
    // The page's home message has already collapsed the view and opened the host menu before the
    // back key comes. "No" shows the view again but leaves the menu marked visible, so both hold
    // at once.
    sim.run("level 1\nframes 2\nmessage Quillmoor_1?name=Home_btn\nback\nframes 1\ncall exit_no_fun");
    auto s = sim.state();
    EXPECT_EQ(s["webview"], "shown");
    EXPECT_TRUE(s["visible"]["Host_Menu"].get<bool>());
}

TEST(BackKey, TwiceRequestsTheClickTwiceAndTheDialogStays) {
    SimHarness sim;
    sim.start_offline();
    // The second press does not act as a toggle: it plays the click again and leaves the dialog
    // open.
    auto lines = sim.run("back\nframes 1\nback\nframes 1");
    EXPECT_EQ(SimHarness::with_prefix(lines, "sound: play click").size(), 2u);
    EXPECT_TRUE(sim.state()["visible"]["Exit_mc"].get<bool>());
}

TEST(Focus, ReachesThePageOnlyWhileAWebViewExists) {
    SimHarness sim;
    sim.start_offline();
    auto idle = sim.run("focus 0");
    // Losing focus is logged even with no game; only the call to the page depends on a view.
    EXPECT_TRUE(SimHarness::contains(idle, "log: Game Paused..True"));
    EXPECT_TRUE(SimHarness::with_prefix(idle, "page: ").empty());
    sim.run("focus 1\nlevel 1\nframes 2");
    // The page is told 1 for running and 0 for stopped, so "focus 0" and "pause 1" both arrive as
    // pause_status(0). Only the focus pair writes log lines, hence two of them for four calls.
    auto lines = sim.run("focus 0\nfocus 1\npause 1\npause 0");
    EXPECT_EQ(SimHarness::with_prefix(lines, "page: "),
              (std::vector<std::string>{"page: pause_status(0);", "page: pause_status(1);", "page: pause_status(0);",
                                        "page: pause_status(1);"}));
    EXPECT_EQ(SimHarness::with_prefix(lines, "log: Game Paused..").size(), 2u) << "pause and resume log nothing";
}

TEST(Clicks, HomeWalkthroughAndUnknownNames) {
    SimHarness sim;
    sim.start_offline();
    // Walkthrough with no game chosen does nothing.
    auto none = sim.run("click Walkthrough");
    EXPECT_TRUE(SimHarness::with_prefix(none, "open: ").empty());

    sim.run("level 2\nframes 2");
    // Column 2 of the game's row is the video id, next to the address in column 3.
    const std::string id = sim.state()["games_arr"][2][2];
    auto walk = sim.run("click Walkthrough");
    EXPECT_TRUE(SimHarness::contains(walk, "log: click_fun..mc...name...Walkthrough"));
    auto opened = SimHarness::with_prefix(walk, "open: ");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "open: https://video.example/watch?v=" + id);
    EXPECT_EQ(sim.state()["YouTube"], id);

    auto other = sim.run("click Nothing_Here");
    // Comparing the whole output shows that an unknown name is logged and has no other printed
    // effect.
    EXPECT_EQ(other, (std::vector<std::string>{"log: click_fun..mc...name...Nothing_Here"}));

    auto home = sim.run("click Host_Home_btn");
    EXPECT_TRUE(SimHarness::contains(home, "webview: destroy"));
    auto s = sim.state();
    EXPECT_EQ(s["webview"], "none");
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
    EXPECT_FALSE(s["visible"]["Host_Menu"].get<bool>());
}

TEST(Clicks, AVideoIdCannotReshapeTheWatchAddress) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 2\nframes 2");
    // The row is changed after the level was opened, and the new id still reaches the address, so
    // the id is read at the click.
    std::get<CatalogueRow>(Global::games_arr[2])[2] = "abc&list=x y#z";
    auto opened = SimHarness::with_prefix(sim.run("click Walkthrough"), "open: ");
    ASSERT_EQ(opened.size(), 1u);
    // Unescaped, the & would begin a second query parameter and the # would cut the rest off as a
    // fragment. They become %26 and %23, the = becomes %3D and the space %20.
    EXPECT_EQ(opened[0], "open: https://video.example/watch?v=abc%26list%3Dx%20y%23z");
}

TEST(HostMenu, ClosingWithoutAWebViewOnlyHidesAndEndsTheCoverLater) {
    SimHarness sim;
    sim.start_offline();
    sim.run("call menu_btn_clicked");
    // The wait runs just past the one second after which the cover ends, which has to happen even
    // with no view to restore.
    auto lines = sim.run("call menu_close_fun\nwait 1.05");
    EXPECT_TRUE(SimHarness::with_prefix(lines, "page: ").empty());
    auto s = sim.state();
    EXPECT_FALSE(s["visible"]["Host_Menu"].get<bool>());
    EXPECT_FALSE(s["visible"]["Black_mc"].get<bool>());
}

TEST(HostMenu, TheWalkthroughButtonsFollowTheUnlock) {
    SimHarness sim;
    sim.start_offline();
    sim.run("call menu_btn_clicked");
    auto s = sim.state();
    EXPECT_FALSE(s["menu"]["walkthough_mc"].get<bool>());
    EXPECT_TRUE(s["menu"]["walkthough_ad_mc"].get<bool>());
    // The flag is set while the menu is closed, and the buttons are checked after it opens again.
    // Just one of the two shows at a time.
    sim.run("call menu_close_fun");
    Global::walkthrough_enabled = true;
    sim.run("call menu_btn_clicked");
    s = sim.state();
    EXPECT_TRUE(s["menu"]["walkthough_mc"].get<bool>());
    EXPECT_FALSE(s["menu"]["walkthough_ad_mc"].get<bool>());
}

TEST(Shake, VibratesOnce) {
    SimHarness sim;
    sim.run("start");
    auto lines = sim.run("call shake_effect\nwait 0.6");
    EXPECT_EQ(SimHarness::with_prefix(lines, "vibrate: ").size(), 1u);
    auto scale = sim.state()["root_scale"];
    // A float cannot hold 0.01 exactly (0.01f is about 0.0099999998), so the comparison leaves a
    // small margin.
    EXPECT_NEAR(scale[0].get<double>(), 0.01, 1e-7) << "the shake leaves the root's scale alone";
}

}  // namespace
}  // namespace qm::test
