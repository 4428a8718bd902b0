// The frame-time time-outs every HTTP client of ours keeps (see http.h): a transfer is charged each frame
// it is pumped, and fails once no response head has come within the connect time-out, or no byte within
// the stall time-out.
#pragma once

#include <string>

#include "platform/net/http.h"

namespace qm {

class TransferClock {
public:
    // One frame of `frame_seconds`; `head_seen` once the final response's head is in, `moved` when the
    // transfer made progress in this frame. The failure's text once a time-out is reached, else empty.
    std::string charge(double frame_seconds, bool head_seen, bool moved, const HttpOptions& options);

private:
    double since_start_ = 0;
    double since_byte_ = 0;
};

}  // namespace qm
