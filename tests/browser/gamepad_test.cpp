// A game controller drives the hub: a virtual SDL controller's pad, stick and buttons, read by the desktop's
// controller backend, take the headless hub to a level, the host menu, the exit dialog and back, and reach a
// game's page as its keys; held, a direction repeats (on the test's own clock). And the window's keys: which
// the hub takes, and which it leaves to a game's page.
#include <gtest/gtest.h>

#include <SDL.h>

#include "e2e/sim_harness.h"
#include "platform/desktop/desktop_input.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/input/key_repeat.h"
#include "virtual_pad.h"
#include "platform/headless/headless.h"

namespace qm::test {
namespace {

struct PadHub {
    SimHarness sim;
    VirtualPad pad;
    std::unique_ptr<SdlGamepads> gamepads;
    std::int64_t now = 0;  // the repeats' clock, in milliseconds
    std::vector<NavKey> page_keys;  // what reached the game's page

    PadHub() {
        sim.start_offline();
        sim.sim().input()->to_page = [this](NavKey k) { page_keys.push_back(k); };
        gamepads = std::make_unique<SdlGamepads>(*sim.sim().input(), [this] { return now; });
        gamepads->poll();
    }
    // Held (or let go) at the given time on the test's clock; then the frames that read it.
    void hold(SDL_GameControllerButton b, bool down, std::int64_t at) {
        now = at;
        pad.button(b, down);
        gamepads->poll();
        sim.run("frames 2");
    }
    void at(std::int64_t ms) {
        now = ms;
        gamepads->poll();
        sim.run("frames 2");
    }
    // Pressed and let go between two frames, as a player taps it; then the frames that read it.
    void tap(SDL_GameControllerButton b) {
        pad.button(b, true);
        gamepads->poll();
        pad.button(b, false);
        gamepads->poll();
        sim.run("frames 2");
    }
    void push(SDL_GameControllerAxis a, Sint16 value) {
        pad.axis(a, value);
        gamepads->poll();
        sim.run("frames 2");
    }
    std::string focus() { return sim.state()["focus"]["path"].get<std::string>(); }
    bool shown(const char* panel) { return sim.state()["visible"][panel].get<bool>(); }
};

TEST(Gamepad, AVirtualControllerReachesALevelTheHostMenuTheExitDialogAndBack) {
    PadHub hub;
    ASSERT_TRUE(hub.pad.ok()) << SDL_GetError();
    ASSERT_EQ(hub.gamepads->connected(), 1) << "the virtual pad counts as a game controller";

    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(hub.focus(), "Canvas/Levels/Strip/Viewport/Content/Game1");
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 20000);  // still pushed: no second move
    EXPECT_EQ(hub.focus(), "Canvas/Levels/Strip/Viewport/Content/Game2");
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(hub.focus(), "Canvas/Levels/Strip/Viewport/Content/Game3");
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    hub.tap(SDL_CONTROLLER_BUTTON_A);
    auto s = hub.sim.state();
    EXPECT_EQ(s["current_game_num"], 2);
    EXPECT_EQ(s["webview"], "shown");

    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    hub.tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(hub.focus(), "") << "the pad over a game is the page's";
    EXPECT_EQ(hub.page_keys, (std::vector<NavKey>{NavKey::down, NavKey::left, NavKey::activate}))
        << "the pad, the stick and A reach the page as its keys";
    hub.tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(hub.shown("Host_Menu"));
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(hub.focus(), "Canvas/Host_Menu/Music");
    hub.tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_FALSE(hub.shown("Host_Menu")) << "Start again: back to the game";
    EXPECT_EQ(hub.sim.state()["webview"], "shown");

    hub.tap(SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(hub.shown("Exit_mc")) << "B is the back key";
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(hub.focus(), "Canvas/Exit_mc/No_btn");
    hub.tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(hub.shown("Exit_mc"));
    EXPECT_EQ(hub.sim.state()["webview"], "shown");

    hub.tap(SDL_CONTROLLER_BUTTON_START);
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(hub.focus(), "Canvas/Host_Menu/Host_Home_btn");
    hub.tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(hub.shown("Levels"));
    EXPECT_EQ(hub.sim.state()["webview"], "none");
    EXPECT_EQ(hub.page_keys.size(), 3u) << "the host menu's and dialog's keys were the hub's alone";
}

TEST(Gamepad, AHeldDirectionRepeatsAfterAPauseAtASteadyRateOnHubScreensAndOverAGame) {
    PadHub hub;
    ASSERT_TRUE(hub.pad.ok()) << SDL_GetError();
    const std::string tile = "Canvas/Levels/Strip/Viewport/Content/Game";
    // Held right from 0 ms: the press shows the ring, each repeat moves it on; a late poll moves it once.
    struct Step {
        std::int64_t at;
        int tile;
    } steps[] = {{0, 1}, {KeyRepeat::delay_ms - 1, 1}, {KeyRepeat::delay_ms, 2},
                 {KeyRepeat::delay_ms + KeyRepeat::interval_ms - 1, 2}, {KeyRepeat::delay_ms + KeyRepeat::interval_ms, 3},
                 {3000, 4}, {3000 + KeyRepeat::interval_ms - 1, 4}, {3000 + KeyRepeat::interval_ms, 5}};
    for (const Step& s : steps) {
        if (s.at == 0)
            hub.hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true, 0);
        else
            hub.at(s.at);
        EXPECT_EQ(hub.focus(), tile + std::to_string(s.tile)) << "at " << s.at << " ms";
    }
    hub.hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, 3200);
    hub.at(6000);
    EXPECT_EQ(hub.focus(), tile + "5") << "let go, it stops";

    // The stick held: the same, and pushed back to the middle it stops.
    hub.now = 7000;
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    EXPECT_EQ(hub.focus(), tile + "4");
    hub.at(7000 + KeyRepeat::delay_ms);
    EXPECT_EQ(hub.focus(), tile + "3");
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    hub.at(9000);
    EXPECT_EQ(hub.focus(), tile + "3");

    // Over a game the repeats are the page's; A never repeats.
    hub.tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_EQ(hub.sim.state()["webview"], "shown");
    hub.hold(SDL_CONTROLLER_BUTTON_DPAD_UP, true, 10000);
    hub.at(10000 + KeyRepeat::delay_ms + KeyRepeat::interval_ms);
    hub.hold(SDL_CONTROLLER_BUTTON_DPAD_UP, false, 10000 + KeyRepeat::delay_ms + KeyRepeat::interval_ms);
    hub.hold(SDL_CONTROLLER_BUTTON_A, true, 11000);
    hub.at(13000);
    hub.hold(SDL_CONTROLLER_BUTTON_A, false, 13000);
    EXPECT_EQ(hub.page_keys, (std::vector<NavKey>{NavKey::up, NavKey::up, NavKey::activate}))
        << "the press and one repeat, its second cut short by the let-go; A once";
}

TEST(DesktopKeys, OverAGamesPageOnlyTheMenuKeyAndEscapeAreTheHubs) {
    struct Case {
        guint keyval;
        GdkModifierType state;
        bool taken_over_a_page;
        std::vector<NavKey> keys;
    } cases[] = {
        {GDK_KEY_Right, GdkModifierType(0), false, {NavKey::right}},
        {GDK_KEY_KP_Up, GdkModifierType(0), false, {NavKey::up}},
        {GDK_KEY_Return, GdkModifierType(0), false, {NavKey::activate}},
        {GDK_KEY_space, GdkModifierType(0), false, {NavKey::activate}},
        {GDK_KEY_Tab, GdkModifierType(0), false, {NavKey::next}},  // the page's own controls, in its order
        {GDK_KEY_Tab, GDK_SHIFT_MASK, false, {NavKey::previous}},
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, false, {NavKey::previous}},
        {GDK_KEY_F10, GdkModifierType(0), true, {NavKey::menu}},
        {GDK_KEY_a, GdkModifierType(0), false, {}},
    };
    for (const Case& c : cases) {
        for (bool hub_has_keys : {true, false}) {
            DesktopInput input;
            input.set_hub_takes_keys(hub_has_keys);
            const bool taken = input.key_pressed(c.keyval, c.state);
            input.begin_frame();
            const bool expected = !c.keys.empty() && (hub_has_keys || c.taken_over_a_page);
            EXPECT_EQ(taken, expected) << c.keyval << " " << hub_has_keys;
            EXPECT_EQ(input.nav_keys(), expected ? c.keys : std::vector<NavKey>{}) << c.keyval;
        }
    }
    DesktopInput input;
    input.set_hub_takes_keys(false);
    EXPECT_TRUE(input.key_pressed(GDK_KEY_Escape, GdkModifierType(0))) << "Escape is the back key over a page too";
    input.begin_frame();
    EXPECT_TRUE(input.back_key_down());
}

}  // namespace
}  // namespace qm::test
