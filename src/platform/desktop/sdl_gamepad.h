// Game controllers through SDL2: the pad or the left stick moves the hub's focus, A presses, B is the back
// key and Start the menu key. While a game's page has the keys, only B and Start reach the hub; the page may
// read the controller itself. Polled once a frame, before the frame's keys are taken.
#pragma once

#include <map>

#include "platform/input/input.h"

namespace qm {

class SdlGamepads {
public:
    explicit SdlGamepads(BackKeyInput& input) : input_(input) {}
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
    };
    void stick(Pad& pad, bool x_axis, int value);
    void press(NavKey key);

    BackKeyInput& input_;
    bool started_ = false;
    bool failed_ = false;
    std::map<int, Pad> pads_;  // by SDL's instance id
};

}  // namespace qm
