// Input the hub reads each frame: the back key (the escape key code, which a device's back button makes) and
// the keys that move among the controls on screen (arrows, Tab, Enter or Space, a game controller's pad and
// buttons). While a game's page is in front its keys are the page's, Tab included, until the menu key.
#pragma once

#include <functional>
#include <vector>

namespace qm {

// What a key or a controller button asks of the hub's controls.
enum class NavKey { up, down, left, right, next, previous, activate, menu };

class Input {
public:
    virtual ~Input() = default;
    virtual bool back_key_down() const = 0;  // went down in this frame
    // The navigation keys that went down in this frame, in order.
    virtual const std::vector<NavKey>& nav_keys() const = 0;
    // Told each frame whether the hub's controls take the navigation keys; while not (a game's page is in
    // front), a runner leaves the keys to the page.
    virtual void set_hub_takes_keys(bool) {}
};

// The keys as runners see them: a press made between frames is the next frame's "went down", for that one
// frame.
class BackKeyInput : public Input {
public:
    bool back_key_down() const override { return back_this_frame_; }
    const std::vector<NavKey>& nav_keys() const override { return nav_this_frame_; }
    void set_hub_takes_keys(bool takes) override { hub_takes_keys_ = takes; }
    bool hub_takes_keys() const { return hub_takes_keys_; }
    void press_back() { back_next_frame_ = true; }
    void press_nav(NavKey key) { nav_next_frame_.push_back(key); }
    // A navigation key from a keyboard: the menu key always reaches the hub (it opens the hub's controls over
    // a game); the rest only while it has the keys. True when the hub took it (else it is the page's).
    bool offer_key(NavKey key) {
        if (key != NavKey::menu && !hub_takes_keys_) return false;
        press_nav(key);
        return true;
    }
    // The runner's way to hand the page in front a key that did not come from the page's own keyboard (a
    // game controller's): the page gets it as the keyboard's key (an arrow, Enter). Unset: such keys go.
    std::function<void(NavKey)> to_page;
    // A key from a game controller: the hub's while it has the keys (the menu always), else the page's.
    void offer_pad_key(NavKey key) {
        if (key == NavKey::menu || hub_takes_keys_) {
            press_nav(key);
        } else if (to_page && key != NavKey::next && key != NavKey::previous) {
            to_page(key);
        }
    }
    // The world's event step: the presses since the last frame become this frame's.
    void begin_frame() {
        back_this_frame_ = back_next_frame_;
        back_next_frame_ = false;
        nav_this_frame_.swap(nav_next_frame_);
        nav_next_frame_.clear();
    }

private:
    bool back_next_frame_ = false;
    bool back_this_frame_ = false;
    bool hub_takes_keys_ = true;
    std::vector<NavKey> nav_next_frame_;
    std::vector<NavKey> nav_this_frame_;
};

}  // namespace qm
