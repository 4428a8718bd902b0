// A game controller drives the hub: a virtual SDL controller's pad, stick and buttons, read by the desktop's
// controller backend, take the headless hub to a level, the host menu, the exit dialog and back. And the
// window's keys: which the hub takes, and which it leaves to a game's page.
#include <gtest/gtest.h>

#include <SDL.h>

#include "e2e/sim_harness.h"
#include "platform/desktop/desktop_input.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/headless/headless.h"

namespace qm::test {
namespace {

// A game controller that exists only inside SDL, attached for the life of the object. Values set
// on it take effect at SDL's next joystick update, so a poll has to follow each change. Check ok()
// before using button or axis, as both need the opened joystick.
class VirtualPad {
public:
    VirtualPad() {
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        joystick_ = index_ >= 0 ? SDL_JoystickOpen(index_) : nullptr;
    }
    // Undoes the constructor in reverse and skips the steps that failed: the index stays negative
    // if attaching failed, and the joystick stays null if opening did.
    ~VirtualPad() {
        if (joystick_) SDL_JoystickClose(joystick_);
        if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    bool ok() const { return joystick_ != nullptr; }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// The member order matters: gamepads is destroyed first, while the pad it reads and the simulated
// hub whose input it feeds still exist.
struct PadHub {
    SimHarness sim;
    VirtualPad pad;
    std::unique_ptr<SdlGamepads> gamepads;

    PadHub() {
        sim.start_offline();
        gamepads = std::make_unique<SdlGamepads>(*sim.sim().input());
        gamepads->poll();
    }
    // Pressed and let go between two frames, as a player taps it; then the frames that read it.
    void tap(SDL_GameControllerButton b) {
        pad.button(b, true);
        // Polled between press and release; with a single poll at the end, the release would
        // overwrite the press before anything had read it.
        gamepads->poll();
        pad.button(b, false);
        gamepads->poll();
        sim.run("frames 2");
    }
    // Leaves the stick where it was put. A test must push 0 before another push the same way can
    // count as a new move.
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
    // The first push crosses over and moves the focus from Game1 to Game2; easing from 30000 to
    // 20000 is still the same push. Only after the return to 0 does the next 30000 move on to
    // Game3.
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 20000);  // still pushed: no second move
    EXPECT_EQ(hub.focus(), "Canvas/Levels/Strip/Viewport/Content/Game2");
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    hub.push(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(hub.focus(), "Canvas/Levels/Strip/Viewport/Content/Game3");
    // One step left from Game3 is Game2, so A opens game 2.
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    hub.tap(SDL_CONTROLLER_BUTTON_A);
    auto s = hub.sim.state();
    EXPECT_EQ(s["current_game_num"], 2);
    EXPECT_EQ(s["webview"], "shown");

    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(hub.focus(), "") << "the pad over a game is the page's";
    hub.tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(hub.shown("Host_Menu"));
    // The first step lands on Host_Home_btn, as the end of this test shows, and the second on
    // Music.
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    hub.tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(hub.focus(), "Canvas/Host_Menu/Music");
    hub.tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_FALSE(hub.shown("Host_Menu")) << "Start again: back to the game";
    EXPECT_EQ(hub.sim.state()["webview"], "shown");

    hub.tap(SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(hub.shown("Exit_mc")) << "B is the back key";
    // The dialog is answered by pad alone: down focuses No, and A on it returns to the game that
    // was open before.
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
}

TEST(DesktopKeys, ArrowsAndEnterAreTheHubsOnlyWhileItHasTheKeys) {
    // Each row is tried with and without the hub holding the keys. taken_over_a_page marks keys
    // the hub takes even when a page has the keyboard, and an empty list marks a key it does not
    // take in either case.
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
        {GDK_KEY_Tab, GdkModifierType(0), true, {NavKey::next}},
        {GDK_KEY_Tab, GDK_SHIFT_MASK, true, {NavKey::previous}},
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, true, {NavKey::previous}},
        {GDK_KEY_F10, GdkModifierType(0), true, {NavKey::menu}},
        {GDK_KEY_a, GdkModifierType(0), false, {}},
    };
    for (const Case& c : cases) {
        for (bool hub_has_keys : {true, false}) {
            // A fresh input for each try, so no key is carried over from the one before.
            DesktopInput input;
            input.set_hub_takes_keys(hub_has_keys);
            const bool taken = input.key_pressed(c.keyval, c.state);
            // nav_keys is read after begin_frame, since the keys pressed are handed out by frame.
            input.begin_frame();
            // Right is expected only while the hub has the keys, Tab both times, and the letter a
            // neither time.
            const bool expected = !c.keys.empty() && (hub_has_keys || c.taken_over_a_page);
            EXPECT_EQ(taken, expected) << c.keyval << " " << hub_has_keys;
            EXPECT_EQ(input.nav_keys(), expected ? c.keys : std::vector<NavKey>{}) << c.keyval;
        }
    }
    // Escape is checked apart from the table because it is reported through back_key_down, not
    // through nav_keys.
    DesktopInput input;
    input.set_hub_takes_keys(false);
    EXPECT_TRUE(input.key_pressed(GDK_KEY_Escape, GdkModifierType(0))) << "Escape is the back key over a page too";
    input.begin_frame();
    EXPECT_TRUE(input.back_key_down());
}

}  // namespace
}  // namespace qm::test
