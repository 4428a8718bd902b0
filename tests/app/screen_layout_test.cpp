// The hub's screens on screens of every shape: each control a player can reach lies inside the screen and is
// at least 44 CSS pixels each way (a fingertip), measured from where the scene places it, and a screen held
// upright gets its own arrangement rather than a landscape band across its middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/global.h"
#include "app/screen_layout.h"
#include "e2e/sim_harness.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/focus_targets.h"

namespace qm::test {
namespace {

constexpr double finger_px = 44;

struct Screen {
    const char* name;
    std::vector<const char*> shown;     // panels shown over the level screen, from the root
    std::vector<const char*> controls;  // the controls it must offer
    const char* script = "";            // or what the player does to reach it, and its way back
    const char* back = "";
};

const Screen screens[] = {
    {"level screen",
     {"Canvas/More_Games_mc"},
     {"Canvas/Levels/Music", "Canvas/Levels/Permissions_btn", "Canvas/Levels/Strip/Viewport/Content/Game1",
      "Canvas/Levels/Strip/Viewport/Content/Game25", "Canvas/More_Games_mc/App1", "Canvas/More_Games_mc/App6"}},
    {"exit dialog", {"Canvas/Exit_mc"}, {"Canvas/Exit_mc/No_btn", "Canvas/Exit_mc/Yes_btn"}},
    {"update prompt", {"Canvas/Update_mc"}, {"Canvas/Update_mc/Later_btn", "Canvas/Update_mc/Update_btn"}},
    {"required update", {"Canvas/Update_must_mc"}, {"Canvas/Update_must_mc/Update_btn"}},
    {"completion menu",
     {"Canvas/Game_Complete_Menu"},
     {"Canvas/Game_Complete_Menu/Host_Home_btn", "Canvas/Game_Complete_Menu/Next_Level"}},
    {"host menu",
     {"Canvas/Host_Menu"},
     {"Canvas/Host_Menu/Host_Home_btn", "Canvas/Host_Menu/Music", "Canvas/Host_Menu/Walkthrough_Ad",
      "Canvas/Host_Menu/Close_btn"}},
    {"permissions panel",
     {"Canvas/Permissions_mc"},
     {"Canvas/Permissions_mc/Storage_btn", "Canvas/Permissions_mc/Camera_btn", "Canvas/Permissions_mc/Location_btn",
      "Canvas/Permissions_mc/All_btn", "Canvas/Permissions_mc/Notification_btn", "Canvas/Permissions_mc/Close_btn"}},
    {"over a game",
     {},
     {"Overlay/Game_Controls/Game_Home_btn"},
     "level 1\nwait 1",
     "message Quillmoor_1?name=Home_btn\nframes 1\npress Canvas/Host_Menu/Host_Home_btn\nwait 1"},
    {"game that did not load",
     {},
     {"Overlay/Game_Controls/Load_Failed_mc/Host_Home_btn", "Overlay/Game_Controls/Load_Failed_mc/Retry_btn"},
     "autoload off\nlevel 3\nframes 2\nload-failed unreachable\nframes 3"},
};

std::string path_of(const GameObject* o) {
    std::string path;
    for (; o && o->parent(); o = o->parent()) path = o->name + (path.empty() ? "" : "/" + path);
    return path;
}

std::string box_text(const PixelBox& b) {
    return "[" + std::to_string(int(b.left)) + "," + std::to_string(int(b.top)) + " .. " +
           std::to_string(int(b.right)) + "," + std::to_string(int(b.bottom)) + "]";
}

// Phones both ways, a tablet both ways, the layout's own shape and the desktop's, and screens wider than
// the layout's 20:9.
class ScreenLayout : public ::testing::TestWithParam<std::pair<int, int>> {};

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenLayout,
                         ::testing::Values(std::pair{390, 844}, std::pair{844, 390}, std::pair{360, 800},
                                           std::pair{800, 360}, std::pair{412, 915}, std::pair{768, 1024},
                                           std::pair{1024, 768}, std::pair{1600, 720}, std::pair{1280, 720},
                                           std::pair{1920, 822}, std::pair{1680, 720}, std::pair{2560, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST_P(ScreenLayout, EveryControlIsInsideTheScreenAndLargeEnoughToTouch) {
    const auto [w, h] = GetParam();
    SimHarness sim;
    sim.run("screen " + std::to_string(w) + " " + std::to_string(h));
    sim.start_offline();
    GameObject& root = *sim.sim().runtime()->world->scene_root();
    const PixelBox screen{0, 0, double(w), double(h)};
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        for (const char* path : s.shown) root.find(path)->set_active(true);
        sim.run(*s.script ? s.script : "frames 40");  // fades in
        std::set<std::string> reached;
        double top = h, bottom = 0;
        for (const FocusTarget& t : focus_targets(root, camera_transform(w, h), w, h)) {
            const std::string path = path_of(t.object);
            reached.insert(path);
            const PixelBox b = t.box;
            EXPECT_GE(b.right - b.left, finger_px - 0.01) << path << " " << box_text(b);
            EXPECT_GE(b.bottom - b.top, finger_px - 0.01) << path << " " << box_text(b);
            // A strip's levels scroll into view; the strip itself must be on screen, and each level's height.
            const PixelBox within = t.strip ? PixelBox{t.strip_box.left, b.top, t.strip_box.right, b.bottom} : b;
            EXPECT_TRUE(within.left >= -0.5 && within.top >= -0.5 && within.right <= w + 0.5 &&
                        within.bottom <= h + 0.5)
                << path << " " << box_text(within) << " outside " << box_text(screen);
            top = std::min(top, b.top);
            bottom = std::max(bottom, b.bottom);
        }
        for (const char* path : s.controls) EXPECT_TRUE(reached.count(path)) << path << " cannot be reached";
        if (std::string(s.name) == "level screen" && h > w) {
            EXPECT_GT(bottom - top, 0.6 * h) << "held upright, the level screen uses the screen's height";
        }
        for (const char* path : s.shown) root.find(path)->set_active(false);
        if (*s.back) sim.run(s.back);
    }
}

// Each control's box on a screen, with the permissions panel shown over the level screen (a dialog whose
// buttons move most between the arrangements).
std::map<std::string, std::string> boxes_at(SimHarness& sim, int w, int h) {
    GameObject& root = *sim.sim().runtime()->world->scene_root();
    root.find("Canvas/Permissions_mc")->set_active(true);
    sim.run("frames 40");
    std::map<std::string, std::string> out;
    auto take = [&] {
        for (const FocusTarget& t : focus_targets(root, camera_transform(w, h), w, h))
            out[path_of(t.object)] = box_text(t.box);
    };
    take();
    root.find("Canvas/Permissions_mc")->set_active(false);
    take();
    return out;
}

TEST(ScreenFit, APhoneTurnedEitherWayIsLaidOutAsIfTheHubHadStartedSo) {
    SimHarness upright, sideways, turned;
    upright.run("screen 390 844");
    sideways.run("screen 844 390");
    turned.run("screen 390 844");
    for (SimHarness* sim : {&upright, &sideways, &turned}) sim->start_offline();
    Global* global = turned.sim().runtime()->world->scene_root()->get_component<Global>();
    ASSERT_NE(global, nullptr);
    global->fit_screen_to(844, 390);
    EXPECT_EQ(boxes_at(turned, 844, 390), boxes_at(sideways, 844, 390)) << "turned sideways";
    global->fit_screen_to(390, 844);
    EXPECT_EQ(boxes_at(turned, 390, 844), boxes_at(upright, 390, 844)) << "and back upright";
}

TEST(ScreenFit, TheRootScaleKeepsTheLayoutsOwnShapesAndFitsTheRest) {
    struct Case {
        int w, h;
        bool upright;
        double root_scale;
        Vec2 area;
    } cases[] = {
        {1600, 720, false, 0.01, {1600, 720}},
        {1920, 1080, false, 0.008, {1600, 900}},     // taller than the layout: bands above and below
        {1280, 720, false, 0.008, {1600, 900}},
        {2400, 1080, false, 0.01, {1600, 720}},      // the layout's own 20:9
        {1920, 822, false, 0.01, {1920 * 720 / 822.0f, 720}},  // wider: the whole height, bands at the sides
        {390, 844, true, 390 / 720.0 * 7.2 / 844, {720, 844 * 720 / 390.0f}},
        {768, 1024, true, 0.8 * 7.2 / 1024, {960, 1280}},  // a squarer upright screen: bands at the sides
    };
    for (const auto& c : cases) {
        ScreenFit fit = fit_screen(c.w, c.h);
        EXPECT_EQ(fit.upright, c.upright) << c.w << "x" << c.h;
        EXPECT_NEAR(fit.root_scale, c.root_scale, 1e-6) << c.w << "x" << c.h;
        EXPECT_NEAR(fit.area.x, c.area.x, 0.05) << c.w << "x" << c.h;
        EXPECT_NEAR(fit.area.y, c.area.y, 0.05) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace qm::test
