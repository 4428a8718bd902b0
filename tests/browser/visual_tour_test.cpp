// The project's visual check: plays through the hub's screens in a real window and writes a PNG of each —
// level select, the downloader panel, a running game, the debug console over both, the host menu, the exit
// dialog, the completion menu and the update prompt — into $QM_VISUAL_DIR (scripts/visual-check), or a
// temporary folder. A person looks at them.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>

#include "app/global.h"
#include "console/console.h"
#include "browser_hub.h"
#include "content_server.h"
#include "platform/fs/files.h"
#include "support/temp_dir.h"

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
                     {"content_base_url", server.base()},
                     {"console_allowed", "true"}}});
    Global& g = hub.global();
    set_console_enabled(hub.world(), true);  // collects the start-up's lines for the console's pictures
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
    set_console_enabled(hub.world(), false);
    shot("1-levels-and-downloader");
    set_console_enabled(hub.world(), true);
    shot("1b-console-over-levels");
    set_console_enabled(hub.world(), false);

    ASSERT_TRUE(hub.press_level(1));
    ASSERT_TRUE(hub.pump_until([&] { return hub.js("typeof window.__qm_solve", 2000).value_or("") == "function"; }));
    shot("2-game");
    set_console_enabled(hub.world(), true);
    shot("2b-console-over-game");
    set_console_enabled(hub.world(), false);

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

    g.Game_Complete_Menu->set_active(false);
    Global::update_version = 99;
    g.app_version_checker();
    shot("6-update-prompt");
    EXPECT_EQ(written, 8);
}

}  // namespace
}  // namespace qm::test
