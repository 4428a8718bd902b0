// The browser page's keys, as the desktop's: Escape is the back key anywhere on the page, over a game's frame
// too; the arrows, Tab and Shift+Tab move the hub's focus ring, Enter and Space press, F10 and the context-menu
// key are the menu key. While a game's page has the keys, the arrows, Tab, Enter and Space are left to it. Keys
// are named as the browser's KeyboardEvent.key names them. Game controllers through the Gamepad API (those
// with its standard layout) do as the desktop's (PadKeys).
#pragma once

#include <map>
#include <string_view>

#include "platform/input/input.h"
#include "platform/input/pad_keys.h"

namespace qm {

class WebInput : public BackKeyInput {
public:
    // A key that went down on the page or in a game's frame; true when the hub took it (the page then keeps
    // the browser from acting on it too).
    bool key_down(std::string_view key, bool shift);
    // The controllers' buttons and sticks since the last poll, once a frame before `begin_frame`; `now` in
    // milliseconds. The Gamepad API has no events for them, only their state now.
    void poll_pads(double now);
    // While one is connected its state has to be read every frame: the hub does not rest.
    int pads_connected() const { return static_cast<int>(buttons_.size()); }

private:
    PadKeys pads_{*this};
    std::map<int, unsigned> buttons_;  // each connected controller's buttons held at the last poll, one bit each
};

}  // namespace qm
