// The desktop's back key: Escape and the mouse's back button (button 8), anywhere in the window, over a game
// page too. A press is visible for the one frame that follows it.
#pragma once

#include <gtk/gtk.h>

#include "platform/input/input.h"

namespace qm {

class DesktopInput : public BackKeyInput {
public:
    // Catches the keys in the capture phase, before a focused web view can take them.
    void listen(GtkWindow* window);
};

}  // namespace qm
