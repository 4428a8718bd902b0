// A held direction goes on moving: a press when it goes down, and after a pause more at a steady rate, as a
// keyboard's own repeat does, for the game controllers (whose pads and sticks have none). Time is given by the
// caller, in milliseconds of any clock that only goes forward.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/input/input.h"

namespace qm {

class KeyRepeat {
public:
    static constexpr std::int64_t delay_ms = 400;     // long enough that a tap never repeats
    static constexpr std::int64_t interval_ms = 110;  // about nine a second: a strip crossed, yet one stopped on

    // The direction went down (the caller presses it once); it replaces whatever was held.
    void hold(NavKey key, std::int64_t now) {
        held_ = key;
        next_ = now + delay_ms;
    }
    // Let go of `key`; a direction let go that is no longer the held one changes nothing.
    void release(NavKey key) {
        if (held_ == key) held_.reset();
    }
    // The repeat due by `now`, if any: at most one a call, so that a late frame moves once, not by a burst.
    std::optional<NavKey> due(std::int64_t now) {
        if (!held_ || now < next_) return std::nullopt;
        next_ += interval_ms;
        if (next_ <= now) next_ = now + interval_ms;
        return held_;
    }
    bool holding() const { return held_.has_value(); }

private:
    std::optional<NavKey> held_;
    std::int64_t next_ = 0;
};

}  // namespace qm
