// The whole hub for real: a fresh data folder, the content server up, the packages downloaded and unpacked,
// game 1 played from its package in WebKitGTK and solved by the page's own test hook, and the save file
// recording the completion; and game 1 played again by a (virtual) game controller alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/global.h"
#include "app/key_focus.h"
#include "app/save/save_record.h"
#include "browser_hub.h"
#include "content_server.h"
#include "online_hub.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/fs/files.h"
#include "support/temp_dir.h"
#include "virtual_pad.h"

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

// From the level screen to the completion dialog with nothing but a controller: the pad to the level, A to
// open it, then the level's stored solution as the page's cursor keys (the pad to each lamp, A on it), which
// reach the page in WebKitGTK as the keyboard's arrows and Enter.
TEST(DesktopHub, AControllerAlonePlaysLevelOneFromTheLevelScreenToItsEnd) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    ContentServer server(QM_TEST_CONTENT, temp / "port");
    ASSERT_TRUE(server.up()) << "the content server did not start";
    const std::string data = temp / "data";
    BrowserHub hub(online_hub_options(server, data));
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    DesktopInput& input = hub.window().input();
    input.to_page = [&](NavKey key) { hub.webviews().press_key(key); };  // as the desktop runner does
    SdlGamepads pads(input);
    pads.poll();
    auto tap = [&](SDL_GameControllerButton b) {
        pad.button(b, true);
        pads.poll();
        pad.button(b, false);
        pads.poll();
    };
    ASSERT_TRUE(hub.pump_until(
        [&] { return Global::current_game_version.size() > 1 && Global::current_game_version[1] >= 1; }, 30000))
        << "game 1 was never installed";
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Levels); }));

    tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    ASSERT_TRUE(hub.pump_until([&] {
        return focus_path(*hub.world().scene_root()) == "Canvas/Levels/Strip/Viewport/Content/Game1";
    }));
    tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(hub.pump_until([&] { return hub.js("typeof QM.current", 2000).value_or("") == "function"; }))
        << "the game page never came up";
    ASSERT_TRUE(hub.pump_until([&] { return !input.hub_takes_keys(); })) << "the page never got the keys";

    DiskFiles files;
    auto script = files.read_all(data + "/Game1/Build/level.js");
    ASSERT_TRUE(script);
    const std::string text(script->begin(), script->end());
    const auto from = text.find("QM.boot(") + 8, to = text.rfind(");");
    const nlohmann::json level = nlohmann::json::parse(text.substr(from, to - from));
    ASSERT_EQ(level["kind"], "lightsout");
    const int cols = std::stoi(hub.js("String(QM.current().state.cols)").value_or("0"));
    ASSERT_GT(cols, 0);

    tap(SDL_CONTROLLER_BUTTON_DPAD_UP);  // the first key shows the cursor, on the first lamp
    int at = 0, played = 0;
    for (const auto& move : level["solution"]["moves"]) {
        const int to_cell = move.get<int>();
        for (int c = at % cols; c != to_cell % cols; c += c < to_cell % cols ? 1 : -1)
            tap(c < to_cell % cols ? SDL_CONTROLLER_BUTTON_DPAD_RIGHT : SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        for (int r = at / cols; r != to_cell / cols; r += r < to_cell / cols ? 1 : -1)
            tap(r < to_cell / cols ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_UP);
        at = to_cell;
        tap(SDL_CONTROLLER_BUTTON_A);
        ++played;
        const std::string want = std::to_string(played);
        ASSERT_TRUE(hub.pump_until([&] { return hub.js("String(QM.current().moves)", 2000).value_or("") == want; }))
            << "move " << played << " (lamp " << to_cell << ") never reached the page; it has "
            << hub.js("String(QM.current().moves)").value_or("?");
    }
    EXPECT_EQ(hub.js("String(QM.current().solved)").value_or(""), "true");
    EXPECT_EQ(hub.js("String(document.activeElement.getAttribute('aria-label'))").value_or(""),
              "Lamp " + std::to_string(at + 1))
        << "the lamp under the cursor has the focus, for a screen reader";
    EXPECT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Game_Complete_Menu); }, 30000))
        << "the level was never completed";
}

}  // namespace
}  // namespace qm::test
