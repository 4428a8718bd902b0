// What a game controller's controls ask, whatever reads the controller (SDL on the desktop, the browser's
// Gamepad API on the web): the pad or the left stick move, A presses, B is the back key, Start the menu key,
// and a direction held repeats (KeyRepeat). The keys go through `BackKeyInput::offer_pad_key`: the hub's
// while it has the keys, else the game page's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/input/input.h"
#include "platform/input/key_repeat.h"

namespace qm {

enum class PadButton { up, down, left, right, a, b, start };

class PadKeys {
public:
    explicit PadKeys(BackKeyInput& input) : input_(input) {}

    // A button of controller `pad` went down or up at `now` (milliseconds).
    void button(int pad, PadButton b, bool down, std::int64_t now) {
        NavKey dir;
        switch (b) {
            case PadButton::up: dir = NavKey::up; break;
            case PadButton::down: dir = NavKey::down; break;
            case PadButton::left: dir = NavKey::left; break;
            case PadButton::right: dir = NavKey::right; break;
            case PadButton::a: if (down) input_.offer_pad_key(NavKey::activate); return;
            case PadButton::b: if (down) input_.press_back(); return;
            case PadButton::start: if (down) input_.offer_pad_key(NavKey::menu); return;
            default: return;
        }
        Pad& p = pads_[pad];
        if (!down) {
            p.repeat.release(dir);
            return;
        }
        input_.offer_pad_key(dir);
        p.repeat.hold(dir, now);
    }

    // The left stick's position on one axis, from -1 to 1 of its travel (down and right positive). It counts
    // as pushed past half its travel and as back once under a quarter, so a stick held near the mark does
    // not chatter.
    void stick(int pad, bool x_axis, double value, std::int64_t now) {
        Pad& p = pads_[pad];
        int& last = x_axis ? p.stick_x : p.stick_y;
        const int at = value > stick_on ? 1 : value < -stick_on ? -1 : (value > -stick_off && value < stick_off) ? 0 : last;
        if (at == last) return;
        if (last != 0) p.repeat.release(direction(x_axis, last));
        last = at;
        if (at == 0) return;
        input_.offer_pad_key(direction(x_axis, at));
        p.repeat.hold(direction(x_axis, at), now);
    }

    // Once a poll, after the controllers' events: the repeats that are due.
    void repeat(std::int64_t now) {
        for (auto& [id, p] : pads_)
            if (std::optional<NavKey> again = p.repeat.due(now)) input_.offer_pad_key(*again);
    }

    // The controller went: nothing of it goes on repeating.
    void forget(int pad) { pads_.erase(pad); }

private:
    static constexpr double stick_on = 16000.0 / 32767;
    static constexpr double stick_off = 8000.0 / 32767;

    struct Pad {
        int stick_x = 0, stick_y = 0;  // the stick's last direction: -1, 0 or 1 on each axis
        KeyRepeat repeat;
    };
    static NavKey direction(bool x_axis, int sign) {
        return x_axis ? (sign > 0 ? NavKey::right : NavKey::left) : (sign > 0 ? NavKey::down : NavKey::up);
    }

    BackKeyInput& input_;
    std::map<int, Pad> pads_;
};

}  // namespace qm
