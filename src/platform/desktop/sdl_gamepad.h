// Game controllers through SDL2, read as PadKeys says (the pad or the left stick moves, A presses, B is the
// back key, Start the menu key, a held direction repeats). While a game's page has the keys, B and Start
// still reach the hub and the pad, stick and A go to the page as the arrows and Enter
// (`BackKeyInput::to_page`). Polled once a frame, before the frame's keys are taken.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/input/input.h"
#include "platform/input/pad_keys.h"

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
    PadKeys keys_;
    std::function<std::int64_t()> clock_;
    bool started_ = false;
    bool failed_ = false;
    std::map<int, void*> pads_;  // SDL_GameController, by SDL's instance id
};

}  // namespace qm
