// The error codes both ad networks report, the same from every runner's backends.
#pragma once

namespace qm {

enum class AdError : int {
    not_initialized = 1,  // asked before the network was initialized
    no_fill = 2,          // no ad came: the network had none to give, or could not be reached (the message says)
    not_ready = 3,        // nothing loaded to show, or an ad is on screen already
    show_failed = 4,      // the ad did not come on screen
};

}  // namespace qm
