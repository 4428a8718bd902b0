// Game controllers through SDL2: the pad or the left stick moves the hub's focus, A presses, B is the back
// key and Start the menu key; a direction held repeats (KeyRepeat). While a game's page has the keys, B and
// Start still reach the hub and the pad, stick and A go to the page as the arrows and Enter
// (`BackKeyInput::to_page`). Polled once a frame, before the frame's keys are taken.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/input/input.h"
#include "platform/input/key_repeat.h"

namespace qm {

class SdlGamepads {
public:
    // `clock`: milliseconds for the repeats (SDL's ticks when not given; tests give one of their own).
    explicit SdlGamepads(BackKeyInput& input, std::function<std::int64_t()> clock = {});
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    // Starts SDL's controller support the first time it is called with `sdl_free` (no other thread touching
    // SDL, which the sound device's opener does at start), then turns the controllers' events into keys.
    void poll(bool sdl_free = true);
    int connected() const { return static_cast<int>(pads_.size()); }

private:
    struct Pad {
        void* controller = nullptr;  // SDL_GameController
        int stick_x = 0, stick_y = 0;  // the stick's last direction: -1, 0 or 1 on each axis
        KeyRepeat repeat;
    };
    void stick(Pad& pad, bool x_axis, int value);
    void button(Pad* pad, int button, bool down);
    void press(NavKey key);

    BackKeyInput& input_;
    std::function<std::int64_t()> clock_;
    bool started_ = false;
    bool failed_ = false;
    std::map<int, Pad> pads_;  // by SDL's instance id
};

}  // namespace qm
