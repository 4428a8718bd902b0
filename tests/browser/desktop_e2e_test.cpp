// The whole hub for real: a fresh data folder, the content server up, the packages downloaded and unpacked,
// game 1 played from its package in WebKitGTK and solved by the page's own test hook, and the save file
// recording the completion.
#include <gtest/gtest.h>


#include <filesystem>

#include "app/global.h"
#include "app/save/save_record.h"
#include "browser_hub.h"
#include "content_server.h"
#include "online_hub.h"
#include "platform/fs/files.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

TEST(DesktopHub, DownloadsThePackagesAndPlaysGameOneFromItsPackageToTheEnd) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    ContentServer server(QM_TEST_CONTENT, temp / "port");
    ASSERT_TRUE(server.up()) << "the content server did not start";
    const std::string data = temp / "data";
    BrowserHub hub(online_hub_options(server, data));
    DiskFiles files;
    ASSERT_TRUE(hub.pump_until(
        [&] { return Global::current_game_version.size() > 1 && Global::current_game_version[1] >= 1; }, 30000))
        << "game 1 was never installed";
    EXPECT_TRUE(files.folder_exists(data + "/Game1/Build"));
    EXPECT_TRUE(files.file_exists(data + "/Game1/index.html"));
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Levels); }));

    ASSERT_TRUE(hub.press_level(1));
    ASSERT_TRUE(hub.pump_until([&] { return hub.js("typeof window.__qm_solve", 2000).value_or("") == "function"; }))
        << "the game page never came up";
    EXPECT_EQ(hub.js("location.href").value_or(""), "qmgame://game1/index.html") << "played from the unpacked package";
    EXPECT_NE(hub.js("JSON.stringify(window.__qm_calls)").value_or("").find("coin_update_call(50)"),
              std::string::npos);
    // Its top bar has a home button, and it says so after game_init: the hub's own goes away.
    GameObject* hub_home = hub.world().scene_root()->find("Overlay/Game_Controls/Game_Home_btn");
    ASSERT_TRUE(hub_home);
    EXPECT_TRUE(hub.pump_until([&] { return hub.js("String(window.__qm_sent.length)").value_or("") == "2"; }));
    EXPECT_TRUE(hub.pump_until([&] { return !hub_home->active_in_hierarchy(); }))
        << "both of the page's first messages reached the hub";

    hub.js("window.__qm_solve(20); 'started'");
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Game_Complete_Menu); }, 30000))
        << "the level was never completed";
    EXPECT_FALSE(Global::webview_exists()) << "completion destroys the web view";

    auto bytes = files.read_all(data + "/Quillmoor.txt");
    ASSERT_TRUE(bytes);
    DecodeResult saved = decode_save(*bytes);
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ((*saved.save->game_locker)[1], 2) << "level 1 completed";
    EXPECT_EQ((*saved.save->game_locker)[2], 1) << "level 2 opened";
    EXPECT_GE((*saved.save->current_game_version)[1], 1) << "the installed version is saved";
}

}  // namespace
}  // namespace qm::test
