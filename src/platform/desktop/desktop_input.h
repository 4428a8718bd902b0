// The desktop's keys: Escape and the mouse's back button (button 8) are the back key, anywhere in the window,
// over a game page too; the arrows, Tab and Shift+Tab move the hub's focus ring, Enter and Space press, F10
// and the Menu key are the menu key; game controllers do the same (sdl_gamepad.h). While a game's page has
// the keys, the arrows, Tab, Enter and Space are left to it. A press is visible for the one frame that follows
// it. Backtick and F12 toggle the debug console.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/desktop/sdl_gamepad.h"
#include "platform/input/input.h"

namespace qm {

class DesktopInput : public BackKeyInput {
public:
    // The debug console's key (backtick or F12); returns whether it took the key (else it goes on to the
    // page under focus).
    std::function<bool()> on_console_key;
    // Any key or back press reached the window: its frames run again (they stop while the hub is at rest).
    std::function<void()> on_input;

    // Catches the keys in the capture phase, before a focused web view can take them.
    void listen(GtkWindow* window);
    // A key as the window's key handler sees it; true when the hub took it.
    bool key_pressed(guint keyval, GdkModifierType state);
    // The world's event step, before `begin_frame`: the controllers' buttons and sticks (`sdl_free`: no other
    // thread is touching SDL).
    void poll_gamepads(bool sdl_free) { gamepads_.poll(sdl_free); }
    // SDL's controllers are read only by polling: while one is connected the hub does not rest.
    int gamepads_connected() const { return gamepads_.connected(); }

private:
    SdlGamepads gamepads_{*this};
};

}  // namespace qm
