// The road of one game through the web view host, from the tap to the next level.
#include <gtest/gtest.h>

#include "app/global.h"
#include "e2e/sim_harness.h"
#include "platform/fs/files.h"
#include "platform/headless/headless_webview.h"

namespace qm::test {
namespace {

using json = nlohmann::json;


// One simulated game runs through the whole test, so each block starts from the state the one
// before it left: opened, covered by the menu, resumed, ended, then followed by level 2. Moving or
// dropping a step changes what the later checks see.
TEST(GameRoad, FromTheTapToTheNextLevel) {
    SimHarness sim;
    sim.start_offline();
    auto open = sim.run("level 1\nframes 2");
    const std::string url = sim.state()["games_arr"][1][3];
    // The panel's web view starts in the next frame: created, black, full screen, loaded, shown.
    long create = SimHarness::index_of(open, "webview: create");
    long frame = SimHarness::index_of(open, "webview: frame 0 0 1600 720");
    long load = SimHarness::index_of(open, "webview: load " + url);
    long show = SimHarness::index_of(open, "webview: show");
    long coins = SimHarness::index_of(open, "page: coin_update_call(50);");
    // Checking the first index against zero is enough. Each comparison below asks for a strictly
    // larger one, so passing them all also proves that the other four lines were found.
    ASSERT_GE(create, 0);
    EXPECT_LT(create, frame);
    EXPECT_LT(frame, load);
    EXPECT_LT(load, show);
    EXPECT_LT(show, coins) << "the page receives the coins once it has loaded";
    EXPECT_TRUE(SimHarness::contains(open, "log: url..." + url));
    EXPECT_TRUE(sim.state()["visible"]["Black_mc"].get<bool>());
    EXPECT_TRUE(sim.state()["webview_activated"].get<bool>());

    // Comparing the whole filtered list pins down the order and rules out any further page call.
    // The effects flag goes before the music flag here, while coin_pass_game sends them the other
    // way round.
    auto init = SimHarness::with_prefix(sim.run("message Quillmoor_1?name=game_init"), "page: ");
    EXPECT_EQ(init, (std::vector<std::string>{"page: game_vfx_control(1);", "page: game_music_control(1);"}));

    // The Home button leaves the view alive: its state is "collapsed", not "none", which is why
    // closing the menu below can still talk to the page and restore the full frame.
    sim.run("message Quillmoor_1?name=Home_btn");
    auto s = sim.state();
    EXPECT_TRUE(s["visible"]["Host_Menu"].get<bool>());
    EXPECT_EQ(s["webview"], "collapsed");

    auto close = sim.run("call menu_close_fun");
    EXPECT_TRUE(SimHarness::contains(close, "page: back_to_game();"));
    EXPECT_TRUE(SimHarness::contains(close, "webview: frame 0 0 1600 720"));
    EXPECT_EQ(sim.state()["webview"], "shown");
    EXPECT_FALSE(sim.state()["visible"]["Host_Menu"].get<bool>());
    // The two waits bracket the one-second delay: 0.95 seconds after the menu closed Black_mc is
    // still up, and at 1.05 it is gone. A clearly shorter or longer delay fails one side.
    sim.run("wait 0.95");
    EXPECT_TRUE(sim.state()["visible"]["Black_mc"].get<bool>());
    sim.run("wait 0.1");
    s = sim.state();
    EXPECT_FALSE(s["visible"]["Black_mc"].get<bool>()) << "black_end one second after the menu closed";
    EXPECT_EQ(s["black_alpha"], 1);

    auto end = sim.run("message Quillmoor_1?name=game_end");
    EXPECT_TRUE(SimHarness::contains(end, "webview: destroy"));
    s = sim.state();
    EXPECT_EQ(s["webview"], "none");
    EXPECT_TRUE(s["visible"]["Game_Complete_Menu"].get<bool>());
    EXPECT_EQ(s["game_locker"][1], 2);
    EXPECT_EQ(s["game_locker"][2], 1);

    auto next = sim.run("call next_level_open\nframes 2");
    EXPECT_TRUE(SimHarness::contains(next, "webview: load " + sim.state()["games_arr"][2][3].get<std::string>()));
    EXPECT_EQ(sim.state()["recent_games_arr"], json({2, 1}));
}

TEST(GameRoad, AnUnpackedPackageLoadsItsIndexWithFileAccess) {
    SimHarness sim;
    DiskFiles files;
    // Just the folders are created, without an index.html, and that alone makes level 3 use the
    // local address. The headless view records the address it was given, so no page is needed.
    ASSERT_TRUE(files.create_folders(sim.data_dir() + "/Game3/Build"));
    sim.start_offline();
    sim.run("level 3\nframes 2");
    HeadlessWebView* view = sim.sim().webviews()->current();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->address, sim.data_dir() + "/Game3/index.html");
    EXPECT_TRUE(view->file_access);
    EXPECT_TRUE(view->wide_viewport);

    sim.run("level 4\nframes 2");  // no package: the remote address, no file access
    view = sim.sim().webviews()->current();
    EXPECT_EQ(view->address, sim.state()["games_arr"][4][3]);
    EXPECT_FALSE(view->file_access);
    EXPECT_FALSE(view->wide_viewport);
}

TEST(GameRoad, AfterTheViewClosedItselfEveryPageCallAndFrameChangeDoesNothing) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 1\nframes 2");
    auto closed = sim.run("view-close");
    EXPECT_TRUE(SimHarness::contains(closed, "webview: close"));
    EXPECT_EQ(sim.state()["webview"], "none");
    // The batch goes through script calls, losing and regaining focus, a click and a step back
    // with no view left. The two empty lists below show that none of them reached a page or a
    // view.
    auto after = sim.run(
        "call WebView.coin_pass_game\ncall webview_hide_fun\ncall game_music_control\ncall menu_btn_clicked\n"
        "call menu_close_fun\nfocus 0\nfocus 1\nclick Music\nback\nframes 1\ncall exit_no_fun");
    EXPECT_TRUE(SimHarness::with_prefix(after, "page: ").empty());
    EXPECT_TRUE(SimHarness::with_prefix(after, "webview: ").empty());
}

TEST(GameRoad, CoinPassGameSendsTheSoundFlagsThenTheCoins) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 1\nframes 2");
    auto pass = SimHarness::with_prefix(sim.run("call WebView.coin_pass_game"), "page: ");
    EXPECT_EQ(pass, (std::vector<std::string>{"page: game_music_control(1);", "page: game_vfx_control(1);",
                                              "page: coin_update_fun(50);"}));
    // Restart reloads the view that is already there, and the finished load sends coin_update_call
    // again, whereas the direct call above used coin_update_fun.
    auto restart = sim.run("call WebView.Restart\nframes 1");
    EXPECT_TRUE(SimHarness::contains(restart, "webview: reload"));
    EXPECT_TRUE(SimHarness::contains(restart, "page: coin_update_call(50);")) << "every finished load gets the coins";
}

TEST(GameRoad, MessagesOtherThanTheFiveNamesChangeNothing) {
    SimHarness sim;
    sim.start_offline();
    sim.run("level 1\nframes 2");
    auto before = sim.state();
    // Each message misses in one respect: the case of the first part, the case of the value, the
    // key, the absent query, two names that are not handled, and another number after the
    // underscore. Four of them carry game_end in some spelling, so a loose match would destroy the
    // view and change game_locker.
    auto lines = sim.run(
        "message quillmoor_1?name=game_end\nmessage Quillmoor_1?name=GAME_END\nmessage Quillmoor_1?other=game_end\n"
        "message Quillmoor_1\nmessage Quillmoor_1?name=next_bg_ad\nmessage Quillmoor_1?name=mid_ad\n"
        "message Quillmoor_2?name=game_end");
    EXPECT_TRUE(SimHarness::with_prefix(lines, "page: ").empty());
    auto after = sim.state();
    EXPECT_EQ(after["webview"], "shown");
    EXPECT_EQ(after["game_locker"], before["game_locker"]);
    EXPECT_FALSE(after["visible"]["Host_Menu"].get<bool>());
}

TEST(GameRoad, HostCallStoresTheDomain) {
    SimHarness sim;
    sim.run("start");
    auto lines = sim.run("call host_call games.example");
    EXPECT_TRUE(SimHarness::contains(lines, "log: domain_namegames.example"));
    Global* g = sim.sim().runtime()->world->scene_root()->get_component<Global>();
    EXPECT_EQ(g->website_name, "games.example");
    EXPECT_EQ(sim.state()["website_name"], "games.example") << "a script sees it too";
}

}  // namespace
}  // namespace qm::test
