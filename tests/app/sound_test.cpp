// The three-state sound setting: its gates, its indicators and its cycle.
#include <gtest/gtest.h>

#include "app/global.h"
#include "e2e/sim_harness.h"

namespace qm::test {
namespace {

// Drives the sound setting through its values 1, 2 and 3 and checks which sounds get through,
// which indicator is lit and what is saved. Tests that write Global::sound_val directly call
// sound_update_fun next, which brings the music and effects flags in line with it. This helper
// narrows a run's output to its sound lines.
std::vector<std::string> sounds(const std::vector<std::string>& lines) {
    return SimHarness::with_prefix(lines, "sound: ");
}

TEST(Sound, SettingTableGatesTheHubsOwnSounds) {
    struct Case {
        int setting;
        std::vector<std::string> heard;  // for Play_Sound of Bg_snd, click, close
        std::vector<bool> indicators;
        int bg, vfx;
    } cases[] = {
        {1, {"sound: play Bg_snd", "sound: play click", "sound: play close"}, {true, false, false}, 1, 1},
        {2, {"sound: play click", "sound: play close"}, {false, true, false}, 0, 1},
        {3, {}, {false, false, true}, 0, 0},
    };
    for (const Case& c : cases) {
        SimHarness sim;
        sim.run("start");
        Global::sound_val = c.setting;
        sim.run("call sound_update_fun");
        // Only this run's lines are collected, so a sound line from the update before it cannot
        // count as heard.
        auto heard = sounds(sim.run("call Play_Sound Bg_snd\ncall Play_Sound click\ncall Play_Sound close"));
        EXPECT_EQ(heard, c.heard) << "setting " << c.setting;
        auto s = sim.state();
        EXPECT_EQ(s["bg_music"], c.bg);
        EXPECT_EQ(s["vfx_sound"], c.vfx);
        // Exactly one indicator is lit, at position setting minus one, and both menus must agree.
        EXPECT_EQ(s["indicators"]["Levels"], nlohmann::json(c.indicators));
        EXPECT_EQ(s["indicators"]["Host_Menu"], nlohmann::json(c.indicators));
    }
}

TEST(Sound, ControlCyclesOneTwoThreeOneAndMusicRestartsFromTheTop) {
    SimHarness sim;
    sim.run("start");
    auto to2 = sim.run("click Music");
    EXPECT_TRUE(SimHarness::contains(to2, "sound: pause Bg_snd"));
    EXPECT_TRUE(SimHarness::contains(to2, "log: sound_val2"));
    auto to3 = sim.run("click Music");
    EXPECT_TRUE(SimHarness::contains(to3, "log: sound_val3"));
    auto to1 = sim.run("click Music");
    EXPECT_TRUE(SimHarness::contains(to1, "log: sound_val1"));
    EXPECT_TRUE(SimHarness::contains(to1, "sound: play Bg_snd")) << "UnPause_Sound plays from the start";
    // Each press is saved.
    SimHarness reopened(sim.data_dir());
    // The setting is back at 1 after three presses, so this fourth one saves 2. It has to come
    // before the second harness starts on the same folder, which then loads that 2.
    sim.run("click Music");
    reopened.run("start");
    EXPECT_EQ(reopened.state()["sound_val"], 2);
}

TEST(Sound, ListenerPauseSilencesEverythingAndUnknownNamesWarn) {
    SimHarness sim;
    sim.run("start");
    auto unknown = sim.run("call Play_Sound Trumpet");
    EXPECT_TRUE(SimHarness::contains(unknown, "warning: Sound:Trumpetnot found!"));
    EXPECT_TRUE(sounds(unknown).empty());
    // The setting is still 1 here, where a click would be heard, so the silence comes from the
    // listener pause alone.
    sim.sim().runtime()->services.audio->set_listener_paused(true);
    EXPECT_TRUE(sounds(sim.run("call Play_Sound click")).empty());
    // Stop and pause pass straight through, with no gate.
    Global::sound_val = 3;
    sim.run("call sound_update_fun");
    // The listener is still paused and the setting is 3, yet the stop is reported.
    EXPECT_EQ(sounds(sim.run("call Stop_Sound Bg_snd")), std::vector<std::string>{"sound: stop Bg_snd"});
}

TEST(Sound, NoPageCallsWithoutAWebView) {
    SimHarness sim;
    sim.run("start");
    // The presses go to 2 and then 3 with no game open, so there is no page to tell about either
    // change.
    auto lines = sim.run("click Music\nclick Music");
    EXPECT_TRUE(SimHarness::with_prefix(lines, "page: ").empty());
}

}  // namespace
}  // namespace qm::test
