// How a headless frame waits for the network, the same for every transport: until each transfer in flight
// has taken in everything its server has sent so far, has its outcome, or the deadline comes. "Everything sent
// so far" is a quiet spell within the wait: no byte for `quiet` ms, and then one more turn of the transport (a
// fresh look at its sockets, begun after the spell) that brings nothing either. So a frame with a transfer in
// flight lasts at least `quiet` ms unless every transfer has its outcome. A server streaming without pause is
// followed until it stops, so how many frames a download takes does not depend on the machine's pace or on
// how the server cuts its body into pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace qm::net {

using DrainClock = std::chrono::steady_clock;

// One transfer as a wait sees it.
struct DrainLook {
    enum class State {
        moving,   // the server may still be sending: quiet once `last_event` is far enough back
        held,     // bytes are held back by our own side (a body file catching up): looked at again soon
        settled,  // its outcome is in, or the next pump makes it (nothing a wait could add)
    };
    State state = State::moving;
    DrainClock::time_point last_event;  // the last byte, header or start of this transfer
};

class DrainTransport {
public:
    virtual ~DrainTransport() = default;
    // Takes in what the transport holds and tells where each watched transfer stands.
    virtual std::vector<DrainLook> look() = 0;
    // Asks for a turn of the transport begun after this call; `turn_over` tells when it has ended.
    virtual std::uint64_t begin_turn() = 0;
    virtual bool turn_over(std::uint64_t ticket) = 0;
    // Sleeps until `until` or until the transport has something new, whichever comes first.
    virtual void nap(DrainClock::time_point until) = 0;
};

void wait_until_drained(DrainTransport& transport, std::chrono::milliseconds quiet, DrainClock::time_point deadline);

}  // namespace qm::net
