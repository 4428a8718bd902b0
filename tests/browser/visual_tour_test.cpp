// The project's visual check: plays through the hub's screens in a real window and writes a PNG of each —
// level select, the downloader panel, a running game, the host menu, the exit dialog, the completion menu,
// the update prompts and the exit dialog over the download bar, and the card of a game that did not load —
// into $QM_VISUAL_DIR (scripts/visual-check), or a temporary folder. A person looks at them.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>

#include "app/global.h"
#include "browser_hub.h"
#include "content_server.h"
#include "platform/fs/files.h"
#include "platform/ui/button.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

TEST(VisualTour, EveryScreenIsWrittenAsAPicture) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    const char* env = std::getenv("QM_VISUAL_DIR");
    const std::string out = env && *env ? env : temp / "shots";
    std::filesystem::create_directories(out);
    ContentServer server(QM_TEST_CONTENT, temp / "port");
    ASSERT_TRUE(server.up());
    const std::string data = temp / "data";
    std::filesystem::create_directories(data);
    BrowserHub hub({data, Reachability::via_local_area,
                    {{"remote_config_url", server.base() + "/remote-config.json"},
                     {"content_base_url", server.base()}}});
    Global& g = hub.global();
    int written = 0;
    auto shot = [&](const std::string& name) {
        hub.pump_for(400);  // let fades and the page settle
        const std::string path = out + "/" + name + ".png";
        EXPECT_TRUE(hub.window().write_png(path)) << name;
        DiskFiles files;
        EXPECT_GT(files.length(path), 10000) << name << " looks empty";
        ++written;
    };

    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Levels); }));
    ASSERT_TRUE(hub.pump_until([&] { return Global::current_game_version[25] >= 1; }, 30000));
    shot("1-levels-and-downloader");

    ASSERT_TRUE(hub.press_level(1));
    ASSERT_TRUE(hub.pump_until([&] { return hub.js("typeof window.__qm_solve", 2000).value_or("") == "function"; }));
    shot("2-game");

    g.menu_btn_clicked();
    shot("3-host-menu");
    g.menu_close_fun();

    g.exit_webview_hide_fun();
    g.Exit_mc->set_active(true);
    shot("4-exit-dialog");
    g.exit_no_fun();

    hub.js("window.__qm_solve(20); 'started'");
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Game_Complete_Menu); }, 30000));
    shot("5-completion-menu");

    // Home from the completion menu, as its button does: the level screen with its download bar.
    GameObject* home = g.Game_Complete_Menu->find("Host_Home_btn");
    ASSERT_TRUE(home && home->get_component<Button>());
    home->get_component<Button>()->click();
    ASSERT_TRUE(BrowserHub::shown(g.Levels));
    Global::update_version = 99;
    g.app_version_checker();
    shot("6-update-prompt");

    // The dialogs over the level screen while its download bar shows.
    g.Update_mc->set_active(false);
    GameObject* bar = g.Canvas->find("Game_Downloader");
    ASSERT_TRUE(bar && bar->active_in_hierarchy());
    g.Update_must_mc->set_active(true);
    shot("7-update-required-over-downloader");
    g.Update_must_mc->set_active(false);
    g.Exit_mc->set_active(true);
    shot("8-exit-dialog-over-downloader");
    g.exit_no_fun();

    // A game whose page cannot be reached: its package is gone and its server does not answer.
    std::filesystem::remove_all(data + "/Game2");
    std::get<CatalogueRow>(Global::games_arr[2])[3] =
        "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/pages/Game2/index.html";
    ASSERT_TRUE(hub.press_level(2));
    GameObject* card = hub.world().scene_root()->find("Overlay/Game_Controls/Load_Failed_mc");
    ASSERT_TRUE(hub.pump_until([&] { return card && card->active_in_hierarchy(); }));
    shot("9-load-failed");
    EXPECT_EQ(written, 9);
}

}  // namespace
}  // namespace qm::test
