/*
 * Turns what SDL queues about game controllers into calls on PadKeys, which holds the key state.
 * The first poll allowed to touch SDL starts the controller subsystem; later ones drain the queue,
 * open and close pads as they come and go, and end with the key repeats. One clock reading serves
 * a whole poll, so its events and repeats share the same time.
 */
#include "platform/desktop/sdl_gamepad.h"

#include <SDL.h>

#include <utility>

#include "platform/core/log.h"

namespace qm {
namespace {

// Returns false and leaves `out` unset for a button the hub has no use for, so the caller reads
// `out` only after true.
bool pad_button(Uint8 sdl, PadButton& out) {
    switch (sdl) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: out = PadButton::up; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = PadButton::down; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = PadButton::left; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = PadButton::right; return true;
        case SDL_CONTROLLER_BUTTON_A: out = PadButton::a; return true;
        case SDL_CONTROLLER_BUTTON_B: out = PadButton::b; return true;
        case SDL_CONTROLLER_BUTTON_START: out = PadButton::start; return true;
        default: return false;
    }
}

}  // namespace

SdlGamepads::SdlGamepads(BackKeyInput& input, std::function<std::int64_t()> clock)
    : keys_(input), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<std::int64_t>(SDL_GetTicks64()); };
}

// Pads are closed while the subsystem still runs. It is quit only if this object started it, as
// SDL counts its users.
SdlGamepads::~SdlGamepads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::poll(bool sdl_free) {
    if (!started_) {
        // A failed start is final, so the warning comes once; `sdl_free` being false only puts the
        // start off to a later poll.
        if (failed_ || !sdl_free) return;
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // the window's focus is GTK's, not SDL's
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            failed_ = true;
            debug_warning(concat("game controllers: not available (", SDL_GetError(), ")"));
            return;
        }
        started_ = true;
    }
    SDL_GameControllerUpdate();
    SDL_PumpEvents();
    const std::int64_t now = clock_();
    SDL_Event events[32];
    int n = 0;
    // Takes up to 32 controller events a round until none are left or SDL reports an error: 40
    // waiting events come as 32, then 8, then 0. The type range leaves SDL's other events in the
    // queue.
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE)) > 0) {
        for (int i = 0; i < n; ++i) {
            const SDL_Event& e = events[i];
            PadButton b;
            switch (e.type) {
                case SDL_CONTROLLERDEVICEADDED:
                    if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
                        // In an added event `which` is a device index, but in the other events it
                        // is the instance id, so the map is keyed by the id asked of the opened
                        // pad. Opening a pad twice only counts a reference, which the close below
                        // gives back.
                        const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
                        if (pads_.count(id)) {
                            SDL_GameControllerClose(c);  // opened once already
                        } else {
                            pads_[id] = c;
                            debug_log(concat("game controller connected: ", SDL_GameControllerName(c)));
                        }
                    }
                    break;
                case SDL_CONTROLLERDEVICEREMOVED:
                    if (auto it = pads_.find(e.cdevice.which); it != pads_.end()) {
                        SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
                        pads_.erase(it);
                        keys_.forget(e.cdevice.which);
                    }
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP:
                    if (pad_button(e.cbutton.button, b))
                        keys_.button(e.cbutton.which, b, e.type == SDL_CONTROLLERBUTTONDOWN, now);
                    break;
                case SDL_CONTROLLERAXISMOTION:
                    if (!pads_.count(e.caxis.which)) break;
                    // The axis runs from -32768 to 32767, so full right is 1.0, 16384 is about 0.5
                    // and full left falls a hair below -1.
                    if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) keys_.stick(e.caxis.which, true, e.caxis.value / 32767.0, now);
                    if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) keys_.stick(e.caxis.which, false, e.caxis.value / 32767.0, now);
                    break;
                default:
                    break;
            }
        }
    }
    // The raw joystick events behind them are not ours to keep.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED);
    // Runs even when no event came, because a direction held still sends none.
    keys_.repeat(now);
}

}  // namespace qm
