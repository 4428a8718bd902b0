// Input the hub reads each frame: the back key (the escape key code, which a device's back button makes).
#pragma once

namespace qm {

class Input {
public:
    virtual ~Input() = default;
    virtual bool back_key_down() const = 0;  // went down in this frame
};

// The back key as runners see it: a press made between frames is the next frame's "went down", for that
// one frame.
class BackKeyInput : public Input {
public:
    bool back_key_down() const override { return back_this_frame_; }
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
