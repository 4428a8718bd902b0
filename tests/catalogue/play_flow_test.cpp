// The play flow: opening games, the recent list, completing levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/global.h"
#include "app/save/save_record.h"
#include "e2e/sim_harness.h"
#include "platform/fs/files.h"

namespace qm::test {
namespace {

using json = nlohmann::json;


// The two seeds are written straight into the static list, giving 3, 7. Opening 7 has to pull it
// forward from the second place, so the result is 7, 3 and not 7, 3, 7. Opening the head again
// changes nothing, and 9, which is new, makes the list one longer.
TEST(PlayFlow, RecentListMovesTheOpenedGameToTheFrontOnce) {
    SimHarness sim;
    sim.start_offline();
    Global::recent_games_arr = IntList();
    Global::recent_games_arr.push_front(7);
    Global::recent_games_arr.push_front(3);  // 3, 7
    sim.run("level 7");
    EXPECT_EQ(sim.state()["recent_games_arr"], json({7, 3}));
    sim.run("level 7");
    EXPECT_EQ(sim.state()["recent_games_arr"], json({7, 3}));
    sim.run("level 9");
    EXPECT_EQ(sim.state()["recent_games_arr"], json({9, 7, 3}));
    // ... and it is saved.
    DiskFiles files;
    // Decodes the file on disk instead of asking the running app, so the last opening must have
    // written the save by itself; the script gives no command for it.
    auto saved = decode_save(*files.read_all(sim.save_file()));
    EXPECT_EQ(saved.save->recent_games_arr->items(), (std::vector<std::int32_t>{9, 7, 3}));
}

TEST(PlayFlow, OpeningAGameHidesTheLevelsAndLoadsItsPage) {
    SimHarness sim;
    sim.start_offline();
    auto lines = sim.run("level 2\nframes 2");
    long click = SimHarness::index_of(lines, "sound: play click");
    long play = SimHarness::index_of(lines, "log: Play_game");
    long current = SimHarness::index_of(lines, "log: current_game_num..2");
    // index_of gives -1 for an absent line. With the click known to be present, the two rising
    // comparisons also prove that the other two lines were logged.
    ASSERT_GE(click, 0);
    EXPECT_LT(click, play);
    EXPECT_LT(play, current);
    auto s = sim.state();
    EXPECT_EQ(s["current_game_num"], 2);
    EXPECT_FALSE(s["visible"]["Levels"].get<bool>());
    // Rows of games_arr are indexed by game number, and column 3 is the page address the web view
    // gets.
    EXPECT_EQ(s["current_web_url"], s["games_arr"][2][3]);
    EXPECT_EQ(s["webview"], "shown");
    const long load = SimHarness::index_of(lines, "webview: load " + s["current_web_url"].get<std::string>());
    ASSERT_GE(load, 0);
    // Stops the test before the next line is indexed, in case the load was the last thing printed.
    ASSERT_LT(load + 1, static_cast<long>(lines.size()));
    EXPECT_EQ(lines[static_cast<std::size_t>(load + 1)], "webview: settings file_access=false wide_viewport=false")
        << "a remote page gets neither";
}

TEST(PlayFlow, CompletingALevelMarksItOpensTheNextAndSaves) {
    // A completed level becomes 2 and the one after it 1. The row for level 4 starts with level 5
    // already at 2, and completing 4 still sets it back to 1. Level 25 is the last: the current
    // number stays 25 and the button for the next level is hidden.
    struct Case {
        int level;
        int next_before;  // game_locker of the next level before completion
        int current_after;
        bool next_shown;
    } cases[] = {{3, 0, 4, true}, {4, 2, 5, true}, {25, 0, 25, false}};
    for (const Case& c : cases) {
        SimHarness sim;
        sim.start_offline();
        // Written after the start, into the static table the running app uses. Level 25 has no
        // successor, so index 26 must not be touched here or in the check below.
        if (c.level < 25) Global::game_locker[c.level + 1] = c.next_before;
        // The page sends the same message for each level, so the level to mark has to come from
        // the app's own current number and not from the text.
        sim.run("level " + std::to_string(c.level) + "\nframes 2\nmessage Quillmoor_1?name=game_end");
        auto s = sim.state();
        EXPECT_EQ(s["game_locker"][c.level], 2) << c.level;
        if (c.level < 25) {
            EXPECT_EQ(s["game_locker"][c.level + 1], 1) << "whatever it held before";
        }
        EXPECT_EQ(s["current_game_num"], c.current_after);
        EXPECT_EQ(s["visible"]["Next_Level"].get<bool>(), c.next_shown);
        EXPECT_TRUE(s["visible"]["Game_Complete_Menu"].get<bool>());
        // The label is compared with the number after the advance: completing level 3 shows 4,
        // while completing 25 still shows 25.
        EXPECT_EQ(s["complete_label"], std::to_string(c.current_after));
        EXPECT_EQ(s["webview"], "none");
        DiskFiles files;
        auto saved = decode_save(*files.read_all(sim.save_file()));
        EXPECT_EQ((*saved.save->game_locker)[c.level], 2);
    }
}

// Completing level 3 already moves the current number to 4, so the press has to open that number
// without advancing again. Finding 4 at the head of the recent list shows that it went through the
// normal opening.
TEST(PlayFlow, NextLevelOpensTheAdvancedLevel) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 3\nframes 2\nmessage Quillmoor_1?name=game_end\npress Canvas/Game_Complete_Menu/Next_Level\n"
            "frames 2");
    auto s = sim.state();
    EXPECT_FALSE(s["visible"]["Game_Complete_Menu"].get<bool>()) << "the scene's button closes the menu";
    EXPECT_EQ(s["current_game_num"], 4);
    EXPECT_EQ(s["recent_games_arr"][0], 4);
    EXPECT_EQ(s["webview"], "shown");
}

TEST(PlayFlow, OpeningWhileAPanelExistsResetsTheWalkthroughOfferFirst) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 1\nframes 2");
    Global::walkthrough_enabled = true;
    Global* g = sim.sim().runtime()->world->scene_root()->get_component<Global>();
    // Flag and both objects are put in the opposite of the state expected at the end, so the
    // checks below cannot pass on values that were simply left alone.
    g->walkthrough_mc->set_active(true);
    g->walkthrough_ad_mc->set_active(false);
    // The reference is taken before the second opening. A Ref tests false once its object is
    // destroyed, which tells the old copy apart from the new one that takes its place in
    // Webview_mc_temp.
    Ref<GameObject> old_panel = g->Webview_mc_temp;
    ASSERT_TRUE(old_panel);
    sim.run("call game_link_open 0\nframes 2");
    EXPECT_FALSE(old_panel) << "the earlier copy is destroyed";
    EXPECT_TRUE(g->Webview_mc_temp);
    auto s = sim.state();
    EXPECT_FALSE(s["walkthrough_enabled"].get<bool>());
    EXPECT_FALSE(g->walkthrough_mc->active_self());
    EXPECT_TRUE(g->walkthrough_ad_mc->active_self());
}

TEST(PlayFlow, ALevelWithoutACatalogueRowDoesNotOpen) {
    SimHarness sim;
    sim.start_offline();
    // The size of 5 leaves indices 0 to 4, so level 7 has no row. The opening must be refused
    // before it hides the levels, creates a web view or adds to the recent list, since all three
    // are checked afterwards.
    Global::games_arr.resize(5);  // rows 1..4 only
    auto lines = sim.run("level 7");
    EXPECT_FALSE(SimHarness::contains(lines, "log: Play_game"));
    EXPECT_EQ(SimHarness::with_prefix(lines, "log: no catalogue row").size(), 1u);
    auto s = sim.state();
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
    EXPECT_EQ(s["webview"], "none");
    EXPECT_EQ(s["recent_games_arr"], json::array());
}

// The games a package carries: installed into the data folder at the first start with their version, played
// from there with no server, and left alone once installed (the walk updates them from then on).
TEST(PlayFlow, BundledGamesAreInstalledOnceAndPlayFromTheDataFolder) {
    // Three ways a bundled game can look: Game1 has pages and a whole-number version, Game2 has a
    // version but no pages, and Game3 has pages but a version that is text. Only the first may be
    // installed, hence the "installed 1" in the log.
    TempDir bundle;
    std::filesystem::create_directories(bundle / "pages/Game1/Build");
    std::filesystem::create_directories(bundle / "pages/Game3/Build");
    write_file(bundle / "pages/Game1/index.html", "<p>one</p>");
    write_file(bundle / "pages/Game1/Build/game.js", "// one");
    write_file(bundle / "pages/Game3/index.html", "<p>three</p>");
    write_file(bundle / "remote-config.json",
               R"({"First_Zip": {"Game1": {"Version": 3}, "Game2": {"Version": 1}, "Game3": {"Version": "x"}}})");
    TempDir data;
    std::filesystem::create_directories(data / "Game1");  // a folder without its marker plays nothing
    write_file(data / "Game1/stale.txt", "left by nothing that plays");
    const std::string setting = "setting bundled_games " + bundle.path() + "\n";
    {
        // The inner block destroys this harness before the second one starts on the same data
        // folder, so the second start sees only what reached the disk.
        SimHarness sim(data.path());
        auto lines = sim.run(setting + "offline\nstart\nwait 3.2");
        EXPECT_TRUE(SimHarness::contains(lines, "log: bundled games: installed 1 from " + bundle.path()));
        // Compares the whole tree, so stale.txt must be gone: the install replaces a folder
        // without its marker and does not merge into it.
        EXPECT_EQ(folder_tree(data / "Game1"),
                  (std::map<std::string, std::string>{
                      {".installed", "whole\n"}, {"Build", "<dir>"}, {"Build/game.js", "// one"},
                      {"index.html", "<p>one</p>"}}));
        EXPECT_FALSE(std::filesystem::exists(data / "Game2")) << "no pages in the bundle";
        EXPECT_FALSE(std::filesystem::exists(data / "Game3")) << "no usable version";
        EXPECT_EQ(sim.state()["current_game_version"][1], 3);
        DiskFiles files;
        EXPECT_EQ(decode_save(*files.read_all(sim.save_file())).save->current_game_version->at(1), 3) << "saved";
        lines = sim.run("level 1\nframes 2");
        const long load = SimHarness::index_of(lines, "webview: load " + (data / "Game1/index.html"));
        ASSERT_GE(load, 0) << "from the disk";
        ASSERT_LT(load + 1, static_cast<long>(lines.size()));
        EXPECT_EQ(lines[static_cast<std::size_t>(load + 1)], "webview: settings file_access=true wide_viewport=true")
            << "an installed game's page may read its own files, in the wide view port";
    }
    // Stands for a later update of the game. If the second start installed again, the page would
    // go back to "<p>one</p>".
    write_file(data / "Game1/index.html", "<p>updated by the walk</p>");
    SimHarness again(data.path());
    auto lines = again.run(setting + "offline\nstart\nwait 3.2");
    EXPECT_EQ(SimHarness::index_of(lines, "log: bundled games: installed 1 from " + bundle.path()), -1);
    EXPECT_EQ(read_file(data / "Game1/index.html"), "<p>updated by the walk</p>");
    EXPECT_EQ(again.state()["current_game_version"][1], 3);
}

// The walkthrough video (or any address) with nothing on the system to open it: a short card says so.
TEST(PlayFlow, AnAddressTheSystemCannotOpenShowsACard) {
    SimHarness sim;
    sim.start_offline();
    auto lines = sim.run("level 3\nframes 2\ncall menu_btn_clicked\nclick Walkthrough\nframes 2");
    ASSERT_GE(SimHarness::index_of(lines, "open: https://video.example/watch?v=" +
                                               sim.state()["YouTube"].get<std::string>()), 0);
    EXPECT_EQ(SimHarness::index_of(lines, "anim: play Open_Alert"), -1) << "opened: no card";
    // The first click worked, which shows that the card is tied to the failure and not to the
    // click. The switch must come before this second click.
    lines = sim.run("open fail\nclick Walkthrough\nframes 2");
    EXPECT_GE(SimHarness::index_of(lines, "anim: play Open_Alert"), 0);
}

}  // namespace
}  // namespace qm::test
