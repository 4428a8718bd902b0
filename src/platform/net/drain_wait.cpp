#include "platform/net/drain_wait.h"

#include <algorithm>

namespace qm::net {
namespace {

// How soon a transfer held back by our own side is looked at again (its disk wakes nobody).
constexpr auto held_slice = std::chrono::milliseconds(5);

// Whether every watched transfer is settled or has been quiet since before `since`.
bool all_quiet_since(const std::vector<DrainLook>& looks, DrainClock::time_point since) {
    return std::all_of(looks.begin(), looks.end(), [&](const DrainLook& look) {
        return look.state == DrainLook::State::settled ||
               (look.state == DrainLook::State::moving && look.last_event < since);
    });
}

}  // namespace

void wait_until_drained(DrainTransport& transport, std::chrono::milliseconds quiet, DrainClock::time_point deadline) {
    // The spell is counted within this wait: a server that has not answered yet (or pauses) is given the same
    // time in every frame, rather than the frames running on while it takes a moment.
    const auto began = DrainClock::now();
    for (;;) {
        const std::vector<DrainLook> looks = transport.look();
        const auto now = DrainClock::now();
        if (now >= deadline) return;
        DrainClock::time_point wake = deadline;
        bool pending = false;
        bool spell_over = true;
        for (const DrainLook& look : looks) {
            if (look.state == DrainLook::State::settled) continue;
            pending = true;
            if (look.state == DrainLook::State::held) {
                spell_over = false;
                wake = std::min(wake, now + held_slice);
            } else if (const auto since = std::max(look.last_event, began); now - since < quiet) {
                spell_over = false;
                wake = std::min(wake, since + quiet);
            }
        }
        if (!pending) return;
        if (!spell_over) {
            transport.nap(wake);
            continue;
        }
        // Quiet for long enough: one more turn, begun now, shows whether anything is still on its way.
        const auto asked = DrainClock::now();
        const std::uint64_t ticket = transport.begin_turn();
        while (!transport.turn_over(ticket)) {
            const auto at = DrainClock::now();
            if (at >= deadline) return;
            transport.nap(std::min(deadline, at + held_slice));
        }
        if (all_quiet_since(transport.look(), asked)) return;
    }
}

}  // namespace qm::net
