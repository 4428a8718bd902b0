// A game the project did not write, from the npm registry, wrapped by the packaging tool as level 1's
// package: downloaded and unpacked by the hub like its own, then played from the data folder in the window.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/global.h"
#include "browser_hub.h"
#include "content_server.h"
#include "online_hub.h"
#include "platform/fs/files.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

// The game's own keyboard handler reads `which`, which a synthetic event cannot be given otherwise.
std::string press(int key) {
    return "(function(){var e=new KeyboardEvent('keydown',{bubbles:true});"
           "Object.defineProperty(e,'which',{get:function(){return " +
           std::to_string(key) + "}});document.dispatchEvent(e);return 'pressed'})()";
}

// What the game keeps of the board, wherever it could keep it.
const char* const board_state =
    "(function(){var s=null;try{s=window.localStorage.getItem('gameState')}catch(e){}"
    "if(!s&&window.fakeStorage)s=window.fakeStorage.getItem('gameState');return s||''})()";

TEST(ThirdPartyGame, WrappedAsALevelItInstallsAndPlaysFromItsPackage) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    ContentServer server(QM_WRAPPED_CONTENT, temp / "port");
    ASSERT_TRUE(server.up()) << "the content server did not start";
    const std::string data = temp / "data";
    BrowserHub hub(online_hub_options(server, data));
    DiskFiles files;
    ASSERT_TRUE(hub.pump_until(
        [&] { return Global::current_game_version.size() > 1 && Global::current_game_version[1] == 2; }, 30000))
        << "the wrapped package (version 2) was never installed";
    EXPECT_TRUE(files.folder_exists(data + "/Game1/Build")) << "counted as installed";
    EXPECT_TRUE(files.file_exists(data + "/Game1/js/game_manager.js")) << "its own files at the top level";
    EXPECT_FALSE(files.exists(data + "/Game1.download"));
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Levels); }));

    ASSERT_TRUE(hub.press_level(1));
    ASSERT_TRUE(hub.pump_until([&] {
        return hub.js("document.querySelectorAll('.tile').length", 2000).value_or("0") != "0";
    })) << "the game never drew its board";
    EXPECT_EQ(hub.js("location.href").value_or(""), "qmgame://game1/index.html") << "played from the unpacked package";

    const std::string before = hub.js(board_state).value_or("");
    ASSERT_FALSE(before.empty()) << "the game keeps no board";
    // With two tiles on the board, at least one of the four directions moves something.
    for (int key : {37, 38, 39, 40}) EXPECT_EQ(hub.js(press(key)).value_or(""), "pressed");
    ASSERT_TRUE(hub.pump_until([&] { return hub.js(board_state, 2000).value_or(before) != before; }, 5000))
        << "the moves changed nothing";
    EXPECT_TRUE(Global::webview_exists());
}

}  // namespace
}  // namespace qm::test
