// The hub from the keyboard alone: the ring goes among the controls that are shown and reachable, Enter
// presses, the menu key opens the host menu over a game and goes back to it, Escape is the back key, and
// the strip scrolls to follow the ring. The game's page keeps its keys (Tab too) while it is in front.
#include <gtest/gtest.h>

#include "e2e/sim_harness.h"

namespace qm::test {
namespace {

using json = nlohmann::json;

std::string focus_of(SimHarness& sim) { return sim.state()["focus"]["path"].get<std::string>(); }

// One key, the frame it is read in and the one after, where what it opened has settled.
void key(SimHarness& sim, const std::string& name) { sim.run("key " + name + "\nframes 2"); }

TEST(KeyFocus, KeyboardOnlyReachesALevelTheHostMenuTheExitDialogAndBack) {
    SimHarness sim;
    sim.start_offline();
    EXPECT_EQ(focus_of(sim), "") << "no ring before a key is used";
    key(sim, "right");
    EXPECT_EQ(focus_of(sim), "Canvas/Levels/Strip/Viewport/Content/Game1") << "the first key shows the ring";
    key(sim, "right");
    key(sim, "right");
    EXPECT_EQ(focus_of(sim), "Canvas/Levels/Strip/Viewport/Content/Game3");
    key(sim, "left");
    EXPECT_EQ(focus_of(sim), "Canvas/Levels/Strip/Viewport/Content/Game2");

    key(sim, "enter");
    sim.run("frames 2");
    json s = sim.state();
    EXPECT_EQ(s["current_game_num"], 2);
    EXPECT_EQ(s["webview"], "shown");
    EXPECT_EQ(s["focus"]["path"], "") << "the page has the keys";
    key(sim, "down");
    EXPECT_EQ(focus_of(sim), "") << "an arrow over a game is the page's";

    key(sim, "menu");
    s = sim.state();
    EXPECT_TRUE(s["visible"]["Host_Menu"].get<bool>());
    EXPECT_EQ(s["webview"], "collapsed");
    key(sim, "right");
    EXPECT_EQ(focus_of(sim), "Canvas/Host_Menu/Host_Home_btn");
    key(sim, "right");
    EXPECT_EQ(focus_of(sim), "Canvas/Host_Menu/Music");
    key(sim, "shift-tab");
    EXPECT_EQ(focus_of(sim), "Canvas/Host_Menu/Host_Home_btn");
    key(sim, "menu");
    s = sim.state();
    EXPECT_FALSE(s["visible"]["Host_Menu"].get<bool>()) << "the menu key goes back to the game";
    EXPECT_EQ(s["webview"], "shown");

    // Tab over the game is the page's too (its own buttons, in its order); the menu key is the way to the
    // hub's controls.
    key(sim, "tab");
    key(sim, "shift-tab");
    EXPECT_EQ(focus_of(sim), "") << "Tab over a game is the page's";
    EXPECT_FALSE(sim.state()["visible"]["Host_Menu"].get<bool>());
    key(sim, "menu");
    key(sim, "right");
    EXPECT_EQ(focus_of(sim), "Canvas/Host_Menu/Host_Home_btn");
    key(sim, "tab");
    key(sim, "tab");
    key(sim, "tab");
    EXPECT_EQ(focus_of(sim), "Canvas/Host_Menu/Close_btn");
    key(sim, "space");
    EXPECT_EQ(sim.state()["webview"], "shown");

    key(sim, "escape");
    s = sim.state();
    EXPECT_TRUE(s["visible"]["Exit_mc"].get<bool>());
    key(sim, "down");
    EXPECT_EQ(focus_of(sim), "Canvas/Exit_mc/No_btn") << "leaving is never where the ring starts";
    key(sim, "right");
    EXPECT_EQ(focus_of(sim), "Canvas/Exit_mc/Yes_btn");
    key(sim, "left");
    key(sim, "enter");
    s = sim.state();
    EXPECT_FALSE(s["visible"]["Exit_mc"].get<bool>());
    EXPECT_EQ(s["webview"], "shown") << "back in the game";

    key(sim, "menu");
    key(sim, "tab");
    key(sim, "enter");  // the host menu's home path
    s = sim.state();
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
    EXPECT_EQ(s["webview"], "none");
    EXPECT_EQ(focus_of(sim).rfind("Canvas/Levels/", 0), 0u) << focus_of(sim);
}

TEST(KeyFocus, ControlsUnderADialogAreOutOfReachAndTheStripFollowsTheRing) {
    SimHarness sim;
    sim.start_offline();
    key(sim, "right");
    const double start = sim.state()["levels"]["scroll"].get<double>();
    for (int i = 0; i < 12; ++i) key(sim, "right");
    json s = sim.state();
    EXPECT_EQ(s["focus"]["path"], "Canvas/Levels/Strip/Viewport/Content/Game13");
    EXPECT_GT(s["levels"]["scroll"].get<double>(), start + 0.2) << "the strip scrolled to the ring";
    key(sim, "down");
    EXPECT_EQ(focus_of(sim), "Canvas/More_Games_mc/App6") << "the nearest control below, on the right";
    key(sim, "left");
    EXPECT_EQ(focus_of(sim), "Canvas/More_Games_mc/App5");

    sim.run("back\nframes 1");
    ASSERT_TRUE(sim.state()["visible"]["Exit_mc"].get<bool>());
    key(sim, "down");
    for (int i = 0; i < 6; ++i) {
        const std::string at = focus_of(sim);
        EXPECT_EQ(at.rfind("Canvas/Exit_mc/", 0), 0u) << "Tab stays in the dialog: " << at;
        key(sim, "tab");
    }
}

TEST(KeyFocus, RecentTilesOpenTheirGameAndEmptyOnesDoNothing) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 4\nframes 2\nkey menu\nframes 1\nclick Host_Home_btn\nframes 2");
    ASSERT_TRUE(sim.state()["visible"]["Levels"].get<bool>());
    EXPECT_EQ(sim.state()["levels"]["recent"], json({"4", "", ""}));
    sim.run("press Canvas/Levels/Recent/Game2\nframes 2");  // nothing on it to open
    EXPECT_EQ(sim.state()["webview"], "none");
    sim.run("press Canvas/Levels/Recent/Game1\nframes 2");
    json s = sim.state();
    EXPECT_EQ(s["current_game_num"], 4);
    EXPECT_EQ(s["webview"], "shown");
}

}  // namespace
}  // namespace qm::test
