// The hub from the keyboard alone: the ring goes among the controls that are shown and reachable, Enter
// presses, the menu key opens the host menu over a game and goes back to it, Escape is the back key, and
// the strip scrolls to follow the ring. The game's page keeps its keys (Tab too) while it is in front.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "e2e/sim_harness.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"
#include "platform/ui/renderer.h"
#include "platform/ui/transform.h"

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
    EXPECT_EQ(focus_of(sim), "Canvas/Levels/Strip/Viewport/Content/Game2") << "back on the tile just played";
}

// Escape offers to leave again while the exit dialog is up, closes the permissions panel rather than opening
// the dialog hidden under it, and the ring goes back to where it was before what closed.
TEST(KeyFocus, EscapeOffersToLeaveOrClosesThePanelAndTheRingReturnsToWhereItWas) {
    SimHarness sim;
    sim.start_offline();
    const std::string game4 = "Canvas/Levels/Strip/Viewport/Content/Game4";
    for (int i = 0; i < 4; ++i) key(sim, "right");
    ASSERT_EQ(focus_of(sim), game4);
    key(sim, "escape");
    ASSERT_TRUE(sim.state()["visible"]["Exit_mc"].get<bool>());
    EXPECT_EQ(focus_of(sim).rfind("Canvas/Exit_mc/", 0), 0u) << "the ring moves into the dialog";
    key(sim, "escape");
    json s = sim.state();
    EXPECT_TRUE(s["visible"]["Exit_mc"].get<bool>()) << "a second Escape leaves the dialog up";
    ASSERT_EQ(focus_of(sim), "Canvas/Exit_mc/No_btn") << "the ring starts on the answer that stays";
    key(sim, "enter");
    s = sim.state();
    EXPECT_FALSE(s["visible"]["Exit_mc"].get<bool>());
    EXPECT_EQ(s["focus"]["path"], game4);
    key(sim, "right");
    key(sim, "enter");
    s = sim.state();
    EXPECT_EQ(s["current_game_num"], 5) << "Right and Enter play the next tile, they do not quit";

    // After the game, the ring is back on its tile, not on the first one in view.
    key(sim, "menu");
    key(sim, "right");
    ASSERT_EQ(focus_of(sim), "Canvas/Host_Menu/Host_Home_btn");
    key(sim, "enter");
    EXPECT_EQ(focus_of(sim), "Canvas/Levels/Strip/Viewport/Content/Game5");

    sim.run("press Canvas/Levels/Permissions_btn\nframes 2");
    key(sim, "right");
    ASSERT_EQ(focus_of(sim).rfind("Canvas/Permissions_mc/", 0), 0u) << focus_of(sim);
    key(sim, "escape");
    s = sim.state();
    EXPECT_FALSE(s["visible"]["Exit_mc"].get<bool>()) << "Escape closes the panel instead";
    EXPECT_EQ(focus_of(sim).rfind("Canvas/Levels/", 0), 0u) << "the panel is gone: " << focus_of(sim);
    key(sim, "escape");
    EXPECT_TRUE(sim.state()["visible"]["Exit_mc"].get<bool>()) << "with nothing open, Escape offers to leave";

    // A game opened without the keys: coming home by keys, the ring is on its tile too.
    sim.run("press Canvas/Exit_mc/No_btn\nframes 1\nlevel 7\nframes 2");
    key(sim, "menu");
    key(sim, "right");
    key(sim, "enter");
    EXPECT_EQ(focus_of(sim), "Canvas/Levels/Strip/Viewport/Content/Game7");
}

// The ring shows on a light screen as on the hub's dark one: across it there is dark as well as light.
TEST(KeyFocus, TheRingHasADarkAndALightBand) {
    SimHarness sim;
    sim.start_offline();
    key(sim, "right");
    World& world = *sim.sim().runtime()->world;
    GameObject* tile = world.scene_root()->find(focus_of(sim));
    ASSERT_TRUE(tile);
    world.scene_root()->find("Canvas/Levels")->get_component<Image>()->color = Color{1, 1, 1, 1};

    const int w = 1600, h = 720;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    Renderer renderer;
    renderer.draw(world, cr, w, h);
    cairo_surface_flush(surface);
    const Affine m = camera_transform(w, h) * world_transform(*tile);
    const LocalRect r = tile->local_rect();
    double x = r.x, y = r.y + r.height / 2;  // the middle of the tile's left edge
    m.apply(x, y);
    const double unit = std::hypot(m.xx, m.yx);
    double darkest = 1, lightest = 0;
    for (double at = x - 26 * unit; at < x - 12 * unit; at += 1) {  // across the ring, clear of the tile
        const unsigned char* p = cairo_image_surface_get_data(surface) +
                                 static_cast<int>(y) * cairo_image_surface_get_stride(surface) + static_cast<int>(at) * 4;
        const double luminance = (p[0] + p[1] + p[2]) / (3 * 255.0);
        darkest = std::min(darkest, luminance);
        lightest = std::max(lightest, luminance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    EXPECT_LT(darkest, 0.25) << "a dark band shows the ring on a light screen";
    EXPECT_GT(lightest, 0.85);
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
