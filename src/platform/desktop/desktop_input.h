// The desktop's back key: Escape and the mouse's back button (button 8), anywhere in the window, over a game
// page too. A press is visible for the one frame that follows it.
#pragma once

#include <gtk/gtk.h>

#include "platform/input/input.h"

namespace qm {

class DesktopInput : public Input {
public:
    bool back_key_down() const override { return back_this_frame_; }

    // Catches the keys in the capture phase, before a focused web view can take them.
    void listen(GtkWindow* window);
    void press_back() { back_next_frame_ = true; }
    // The world's event step: the press since the last frame becomes this frame's.
    void begin_frame() {
        back_this_frame_ = back_next_frame_;
        back_next_frame_ = false;
    }

private:
    bool back_next_frame_ = false;
    bool back_this_frame_ = false;
};

}  // namespace qm
