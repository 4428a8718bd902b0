// The accessibility layer as the sim shows it: what a screen reader is told of each screen, that it follows
// the scene, that a press through it is a click, and that frames which change nothing cost it nothing.
#include <gtest/gtest.h>

#include <string>

#include "e2e/sim_harness.h"

using qm::test::SimHarness;
using nlohmann::json;

namespace {

// The state's a11y entry at `path`, or null.
json node_at(const json& state, const std::string& path) {
    for (const json& n : state["a11y"])
        if (n["path"] == path) return n;
    return nullptr;
}

int count_role(const json& state, const std::string& role) {
    int n = 0;
    for (const json& node : state["a11y"]) n += node["role"] == role;
    return n;
}

const std::string strip = "Canvas/Levels/Strip/Viewport/Content/";

TEST(Accessibility, LevelScreenNamesEveryLevelAndTheSoundSetting) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 3\nframes 2\nmessage Quillmoor_1?name=game_end\nframes 2\npress Canvas/Game_Complete_Menu/Host_Home_btn\nwait 2");
    json s = sim.state();
    ASSERT_TRUE(s["visible"]["Levels"]);
    for (int n = 1; n <= 25; ++n) {
        json node = node_at(s, strip + "Game" + std::to_string(n));
        ASSERT_FALSE(node.is_null()) << "level " << n;
        EXPECT_EQ(node["role"], "button");
        EXPECT_EQ(node["name"], "Level " + std::to_string(n));
        // The one played is completed and was played last; no other has a state.
        EXPECT_EQ(node["state"], n == 3 ? "completed, last played" : "") << "level " << n;
    }
    EXPECT_EQ(node_at(s, "Canvas/Levels/Music")["name"], "Sound");
    EXPECT_EQ(node_at(s, "Canvas/Levels/Music")["state"], "Music and sounds");
    EXPECT_EQ(node_at(s, "Canvas/Levels/Permissions_btn")["name"], "Permissions");
    // Every control exposed has a name.
    for (const json& node : s["a11y"]) EXPECT_NE(node["name"], "") << node.dump();
}

TEST(Accessibility, APressThroughTheLayerIsAClickAndTheStateFollows) {
    SimHarness sim;
    sim.start_offline();
    sim.run("a11y-press Canvas/Levels/Music\nframes 1");
    json s = sim.state();
    EXPECT_EQ(s["sound_val"], 2);
    EXPECT_EQ(node_at(s, "Canvas/Levels/Music")["state"], "Sounds only");
    // A level pressed through the layer opens as a tap on its tile does.
    sim.run("a11y-press " + strip + "Game7\nframes 2");
    EXPECT_EQ(sim.state()["current_game_num"], 7);
}

TEST(Accessibility, TheRingFollowsAScreenReadersFocusSoThatEnterPressesThatControl) {
    SimHarness sim;
    sim.start_offline();
    sim.run("a11y-focus " + strip + "Game5\nframes 1");
    json s = sim.state();
    EXPECT_EQ(s["focus"]["path"], strip + "Game5");
    sim.run("key enter\nframes 2");
    EXPECT_EQ(sim.state()["current_game_num"], 5);
}

TEST(Accessibility, DialogsExposeOnlyWhatIsAboveThemAndTheirTitle) {
    struct Case {
        const char* name;
        const char* open;          // script that brings the screen up from the level screen
        const char* heading;       // its title, exposed as a heading
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"exit dialog", "key escape\nframes 2", "Leave Quillmoor?", {"No", "Yes"}},
        {"permissions", "press Canvas/Levels/Permissions_btn\nframes 2", "Permissions",
         {"Storage", "Camera", "Location", "Notifications", "All three", "Close"}},
        {"host menu", "level 1\nframes 2\nkey menu\nframes 2", "Paused", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHarness sim;
        sim.start_offline();
        sim.run(c.open);
        json s = sim.state();
        EXPECT_EQ(count_role(s, "heading"), 1);
        bool titled = false;
        for (const json& n : s["a11y"]) titled = titled || (n["role"] == "heading" && n["name"] == c.heading);
        EXPECT_TRUE(titled) << s["a11y"].dump();
        // The level strip lies beneath: a screen reader meets only the dialog, as a pointer does.
        EXPECT_TRUE(node_at(s, strip + "Game1").is_null());
        for (const std::string& name : c.buttons) {
            bool found = false;
            for (const json& n : s["a11y"]) found = found || (n["role"] == "button" && n["name"] == name);
            EXPECT_TRUE(found) << name << " in " << s["a11y"].dump();
        }
        for (const json& n : s["a11y"]) EXPECT_NE(n["name"], "") << n.dump();
        // What is not exposed cannot be pressed or focused through the layer.
        EXPECT_NE(sim.run_expecting_error("a11y-press " + strip + "Game2"), "");
        EXPECT_NE(sim.run_expecting_error("a11y-focus " + strip + "Game2"), "");
    }
}

TEST(Accessibility, TheHostMenuNamesItsControls) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 1\nframes 2\nkey menu\nframes 2");
    json s = sim.state();
    ASSERT_TRUE(s["visible"]["Host_Menu"]);
    EXPECT_EQ(node_at(s, "Canvas/Host_Menu/Music")["name"], "Sound");
    EXPECT_EQ(node_at(s, "Canvas/Host_Menu/Music")["state"], "Music and sounds");
    EXPECT_EQ(node_at(s, "Canvas/Host_Menu/Close_btn")["name"], "Close");
    EXPECT_EQ(node_at(s, "Canvas/Host_Menu/Host_Home_btn")["name"], "Home");
}

TEST(Accessibility, IdleFramesNeitherBuildNorExposeAgain) {
    SimHarness sim;
    sim.start_offline();
    sim.run("wait 2");  // the level screen's animations settle
    const qm::AccessibilityTree& tree = *sim.sim().runtime()->accessibility;
    const auto builds = tree.builds(), exposes = tree.exposes();
    sim.run("frames 120");
    EXPECT_EQ(tree.builds(), builds);
    EXPECT_EQ(tree.exposes(), exposes);
    // A change on screen is followed in the next frame, once.
    sim.run("key escape\nframes 1");
    EXPECT_EQ(tree.exposes(), exposes + 1);
    EXPECT_FALSE(node_at(sim.state(), "Canvas/Exit_mc/No_btn").is_null());
}

}  // namespace
