// The desktop's back key: Escape and the mouse's back button (button 8), anywhere in the window, over a game
// page too. A press is visible for the one frame that follows it. Backtick and F12 toggle the debug console.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/input/input.h"

namespace qm {

class DesktopInput : public BackKeyInput {
public:
    // The debug console's key (backtick or F12); returns whether it took the key (else it goes on to the
    // page under focus).
    std::function<bool()> on_console_key;

    // Catches the keys in the capture phase, before a focused web view can take them.
    void listen(GtkWindow* window);
};

}  // namespace qm
