// The browser page's keys, as the desktop's: Escape is the back key anywhere on the page, over a game's frame
// too; the arrows, Tab and Shift+Tab move the hub's focus ring, Enter and Space press, F10 and the context-menu
// key are the menu key. While a game's page has the keys, the arrows, Tab, Enter and Space are left to it. Keys
// are named as the browser's KeyboardEvent.key names them.
#pragma once

#include <string_view>

#include "platform/input/input.h"

namespace qm {

class WebInput : public BackKeyInput {
public:
    // A key that went down on the page or in a game's frame; true when the hub took it (the page then keeps
    // the browser from acting on it too).
    bool key_down(std::string_view key, bool shift);
};

}  // namespace qm
