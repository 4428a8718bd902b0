// Start-up of the hub: the first launch, screen fit, the version name and the update check.
#include <gtest/gtest.h>

#include "ads/ads_manager.h"
#include "app/global.h"
#include "app/menu_script.h"
#include "catalogue/level_script.h"
#include "content/game_downloader.h"
#include "content/my_ads.h"
#include "content/remote.h"
#include "device/android_permission_handler.h"
#include "hub/hub.h"
#include "main/runtime.h"
#include "webhost/web_view.h"
#include "app/save/save_record.h"
#include "e2e/sim_harness.h"
#include "platform/fs/files.h"

namespace qm::test {
namespace {

// The first index must not be negative and each later one must be greater, so the chain proves
// that the four lines are there as well as their order. The save is then read back from disk and
// decoded, so the values checked are those written, not those in memory.
TEST(Startup, FirstLaunchWritesTheInitialStateAndStartsTheMusic) {
    SimHarness sim;
    auto lines = sim.run("version 1.0\nstart");
    long version = SimHarness::index_of(lines, "log: Application Version : 1.0");
    long missing = SimHarness::index_of(lines, "log: save file not exist");
    long music = SimHarness::index_of(lines, "sound: play Bg_snd");
    long applied = SimHarness::index_of(lines, "log: sound_val1");
    ASSERT_GE(version, 0);
    EXPECT_LT(version, missing);
    EXPECT_LT(missing, music);
    EXPECT_LT(music, applied);

    DiskFiles files;
    auto bytes = files.read_all(sim.save_file());
    ASSERT_TRUE(bytes);
    DecodeResult saved = decode_save(*bytes);
    ASSERT_TRUE(saved) << saved.error;
    const SaveData& d = *saved.save;
    EXPECT_EQ(*d.Coins, 50);
    // 26 slots with only slot 1 open, which has to agree with the unlocked count of 1 checked
    // below.
    std::vector<std::int32_t> locker(26, 0);
    locker[1] = 1;
    EXPECT_EQ(*d.game_locker, locker);
    EXPECT_EQ(*d.current_game_version, std::vector<std::int32_t>(101, 0));
    EXPECT_TRUE(d.recent_games_arr->empty());
    EXPECT_TRUE(d.complete_games_arr->empty());
    EXPECT_EQ(*d.sound_val, 1);
    EXPECT_EQ(*d.vfx_sound, 1);
    EXPECT_EQ(*d.resume, false);
    EXPECT_EQ(*d.unlocked_game_cnt, 1);

    // The next launch loads it.
    SimHarness again(sim.data_dir());
    // This harness is given the first one's data folder, so it starts with the save checked above.
    auto second = again.run("start");
    EXPECT_TRUE(SimHarness::contains(second, "log: load game"));
    EXPECT_FALSE(SimHarness::contains(second, "log: save file not exist"));
}

// Every component type's class-level reference to the app controller, by name.
std::vector<std::pair<const char*, Ref<Global>*>> global_handles() {
    // Pointers to the static handles themselves, so the tests can overwrite them as well as read
    // them. The list is kept by hand: a new component type with such a handle must be added here,
    // or the two tests below will not notice it.
    return {{"AdsManager", &AdsManager::Global},     {"GameDownloader", &GameDownloader::Global},
            {"Level_Script", &Level_Script::Global}, {"Menu_Script", &Menu_Script::Global},
            {"My_Ads", &My_Ads::Global},             {"Remote", &Remote::Global},
            {"WebView", &WebView::Global}};
}

// Plants leftovers in the class-level state, then expects reset_hub_state() to clear them. The
// planted values differ from the starting ones (7 coins against 50, true against false), so a
// reset that skipped a field would show.
TEST(Startup, EveryClassLevelHandleOfTheLastRunIsLetGoBeforeTheNext) {
    SimHarness sim;
    sim.run("start\nwait 1");
    Global stale;  // stands for the last run's controller, whatever its handles still say
    for (auto& [name, handle] : global_handles()) *handle = Ref<Global>(&stale);
    AndroidPermissionHandler handler;
    AndroidPermissionHandler::instance = Ref<AndroidPermissionHandler>(&handler);
    Global::Coins = 7;
    WebView::page_home_btn = true;
    Remote::LocalJson_String = "{}";
    reset_hub_state();
    // Looks at the raw target, because a handle that still points at a dead object could otherwise
    // pass for an empty one.
    for (auto& [name, handle] : global_handles()) EXPECT_EQ(handle->target_even_if_dead(), nullptr) << name;
    EXPECT_EQ(AndroidPermissionHandler::instance.target_even_if_dead(), nullptr);
    EXPECT_EQ(Global::Coins, 50);
    EXPECT_FALSE(WebView::page_home_btn);
    EXPECT_TRUE(Remote::LocalJson_String.empty());
}

// Two worlds one after the other, as the tests make them: once the first is gone no component holds its
// Global, dead or alive, and in the second every component that found one found that world's own.
TEST(Startup, ASecondWorldsComponentsHoldOnlyItsOwnGlobal) {
    // Both worlds run this same script, which opens a level and then the menu, so the lists of
    // components that found their Global can be compared at the end.
    const std::string play = "offline\nstart\nwait 3.2\nlevel 1\nframes 2\ncall menu_btn_clicked\nframes 2";
    // Checks that each handle is either empty or points at `own`, and returns the names of those
    // that point at it, in the fixed order of global_handles().
    auto found_by = [](Global* own) {
        std::vector<std::string> found;
        for (auto& [name, handle] : global_handles()) {
            EXPECT_TRUE(handle->target_even_if_dead() == nullptr || handle->get() == own) << name;
            if (handle->get() == own) found.push_back(name);
        }
        return found;
    };
    std::vector<std::string> first_found;
    {
        // The harness lives only in this block, so the loop after it sees what the first world's
        // teardown left behind. first_found is declared outside to survive it.
        SimHarness first;
        first.run(play);
        Global* own = first.sim().runtime()->world->scene_root()->get_component<Global>();
        ASSERT_NE(own, nullptr);
        first_found = found_by(own);
        // Without this minimum, two runs that reached no component would give two empty lists and
        // pass the final comparison.
        EXPECT_GE(first_found.size(), 5u) << "the run should reach most components";
    }
    for (auto& [name, handle] : global_handles()) EXPECT_EQ(handle->target_even_if_dead(), nullptr) << name;

    SimHarness second;
    second.run(play);
    Global* own = second.sim().runtime()->world->scene_root()->get_component<Global>();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(found_by(own), first_found);
}

// The fit is relative to 1600x720, and the root scale is a hundredth of it. 1920x1080 is 1.2 times
// as wide and 1.5 times as high, and 1.2 / 1.5 gives 0.8; 2400x1080 is 1.5 times both ways, which
// gives 1.0.
TEST(Startup, ScreenFitScalesTheRoot) {
    struct Case {
        int w, h;
        double fit, scale;
    } cases[] = {{1600, 720, 1.0, 0.01}, {1280, 720, 0.8, 0.008}, {1920, 1080, 0.8, 0.008}, {2400, 1080, 1.0, 0.01}};
    for (const Case& c : cases) {
        SimHarness sim;
        sim.run("screen " + std::to_string(c.w) + " " + std::to_string(c.h) + "\nstart");
        auto s = sim.state();
        EXPECT_NEAR(s["screen_fit"].get<double>(), c.fit, 1e-6) << c.w << "x" << c.h;
        EXPECT_NEAR(s["root_scale"][0].get<double>(), c.scale, 1e-7);
        EXPECT_NEAR(s["root_scale"][1].get<double>(), c.scale, 1e-7);
        EXPECT_EQ(s["root_scale"][2].get<double>(), 0.0) << "z is 0, not 1";
    }
}

// The name is read as one decimal number, not as dotted parts, so "1.10" equals 1.1 and ranks
// below "1.9". Names that are not a plain decimal, such as "1.2.3" or "1,5", give 0, which the
// update check takes as no version.
TEST(Startup, VersionNameReadsAsADecimalNumber) {
    struct Case {
        const char* name;
        double value;
    } cases[] = {{"1.10", 1.1}, {"2", 2.0}, {"0.9", 0.9}, {"1.2.3", 0}, {"beta", 0}, {"1,5", 0}};
    for (const Case& c : cases) {
        SimHarness sim;
        sim.run(std::string("version ") + c.name + "\nstart");
        EXPECT_NEAR(sim.state()["app_version"].get<double>(), c.value, 1e-6) << c.name;
    }
}

TEST(Startup, UpdateCheckComparesStrictlyAndLeavesPanelsAloneWithoutAVersion) {
    struct Case {
        const char* version;
        float update, must;
        bool update_shown, must_shown;
    } cases[] = {
        {"1.10", 1.9f, 0, true, false},    // 1.10 is 1.1: older than 1.9
        {"1.5", 1.5f, 1.5f, false, false},  // equal is not older
        {"1.0", 2.0f, 3.0f, false, true},   // below both: only the demand
        {"3", 2.0f, 1.0f, false, false},    // above both: both hidden
        {"1", 0, 0, false, false},          // no thresholds
    };
    for (const Case& c : cases) {
        SimHarness sim;
        sim.run(std::string("version ") + c.version + "\nstart");
        // The thresholds are set after the start and the checker is called by name, so that
        // nothing done during start-up can replace the row's values before the comparison.
        Global::update_version = c.update;
        Global::must_update_version = c.must;
        sim.run("call app_version_checker");
        auto v = sim.state()["visible"];
        EXPECT_EQ(v["Update_mc"].get<bool>(), c.update_shown) << c.version;
        EXPECT_EQ(v["Update_must_mc"].get<bool>(), c.must_shown) << c.version;
    }

    // app_version 0: a panel shown earlier stays shown.
    SimHarness sim;
    sim.run("version 1.0\nstart");
    // Version 1.0 is below a demand of 2, so this first check puts the panel up.
    Global::must_update_version = 2;
    sim.run("call app_version_checker");
    Global::app_version = 0;
    // The demand is cleared as well to make the test tell: 0 is not below 0, so a check that still
    // compared would hide the panel, as the row without thresholds expects.
    Global::must_update_version = 0;
    sim.run("call app_version_checker");
    EXPECT_TRUE(sim.state()["visible"]["Update_must_mc"].get<bool>());
}

// The state is taken before the call too, which shows that game_start makes the switch and that
// starting alone leaves the loader up.
TEST(Startup, GameStartShowsTheLevelsAndHidesTheLoader) {
    SimHarness sim;
    sim.run("start");
    auto before = sim.state()["visible"];
    EXPECT_TRUE(before["Loader"].get<bool>());
    EXPECT_FALSE(before["Levels"].get<bool>());
    sim.run("call game_start");
    auto after = sim.state()["visible"];
    EXPECT_FALSE(after["Loader"].get<bool>());
    EXPECT_TRUE(after["Levels"].get<bool>());
    EXPECT_TRUE(after["More_Games_mc"].get<bool>());
}

}  // namespace
}  // namespace qm::test
