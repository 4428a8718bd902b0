#include "platform/desktop/sdl_gamepad.h"

#include <SDL.h>

#include <optional>
#include <utility>

#include "platform/core/log.h"

namespace qm {
namespace {

// The stick counts as pushed past this much of its travel, and as back once under the lower mark, so that a
// stick held near the threshold does not chatter.
constexpr int stick_on = 16000;
constexpr int stick_off = 8000;

NavKey direction(bool x_axis, int sign) {
    return x_axis ? (sign > 0 ? NavKey::right : NavKey::left) : (sign > 0 ? NavKey::down : NavKey::up);
}

}  // namespace

SdlGamepads::SdlGamepads(BackKeyInput& input, std::function<std::int64_t()> clock)
    : input_(input), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<std::int64_t>(SDL_GetTicks64()); };
}

SdlGamepads::~SdlGamepads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad.controller));
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::press(NavKey key) { input_.offer_pad_key(key); }

void SdlGamepads::stick(Pad& pad, bool x_axis, int value) {
    int& last = x_axis ? pad.stick_x : pad.stick_y;
    const int now = value > stick_on ? 1 : value < -stick_on ? -1 : (value > -stick_off && value < stick_off) ? 0 : last;
    if (now == last) return;
    if (last != 0) pad.repeat.release(direction(x_axis, last));
    last = now;
    if (now == 0) return;
    press(direction(x_axis, now));
    pad.repeat.hold(direction(x_axis, now), clock_());
}

void SdlGamepads::button(Pad* pad, int b, bool down) {
    NavKey dir;
    switch (b) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: dir = NavKey::up; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: dir = NavKey::down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: dir = NavKey::left; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: dir = NavKey::right; break;
        case SDL_CONTROLLER_BUTTON_A: if (down) press(NavKey::activate); return;
        case SDL_CONTROLLER_BUTTON_B: if (down) input_.press_back(); return;
        case SDL_CONTROLLER_BUTTON_START: if (down) press(NavKey::menu); return;
        default: return;
    }
    if (!down) {
        if (pad) pad->repeat.release(dir);
        return;
    }
    press(dir);
    if (pad) pad->repeat.hold(dir, clock_());
}

void SdlGamepads::poll(bool sdl_free) {
    if (!started_) {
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
    SDL_Event events[32];
    int n = 0;
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE)) > 0) {
        for (int i = 0; i < n; ++i) {
            const SDL_Event& e = events[i];
            switch (e.type) {
                case SDL_CONTROLLERDEVICEADDED:
                    if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
                        const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
                        if (pads_.count(id)) {
                            SDL_GameControllerClose(c);  // opened once already
                        } else {
                            pads_[id].controller = c;
                            debug_log(concat("game controller connected: ", SDL_GameControllerName(c)));
                        }
                    }
                    break;
                case SDL_CONTROLLERDEVICEREMOVED:
                    if (auto it = pads_.find(e.cdevice.which); it != pads_.end()) {
                        SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second.controller));
                        pads_.erase(it);
                    }
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP: {
                    auto it = pads_.find(e.cbutton.which);
                    button(it == pads_.end() ? nullptr : &it->second, e.cbutton.button,
                           e.type == SDL_CONTROLLERBUTTONDOWN);
                    break;
                }
                case SDL_CONTROLLERAXISMOTION:
                    if (auto it = pads_.find(e.caxis.which); it != pads_.end()) {
                        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) stick(it->second, true, e.caxis.value);
                        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) stick(it->second, false, e.caxis.value);
                    }
                    break;
                default:
                    break;
            }
        }
    }
    // The raw joystick events behind them are not ours to keep.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED);
    const std::int64_t now = clock_();
    for (auto& [id, pad] : pads_)
        if (std::optional<NavKey> again = pad.repeat.due(now)) press(*again);
}

}  // namespace qm
