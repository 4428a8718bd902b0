/*
 * Adds up frame time in two counters, one until the response head is seen and one since the last
 * progress, and returns an error text once the counter in use reaches its limit.
 */
#include "platform/net/transfer_clock.h"

#include <charconv>

namespace qm {
namespace {

// Frame time is summed from many small doubles (1/60 + 1/60 + ...), which lands a hair below round values.
constexpr double time_slack = 1e-9;

std::string seconds_text(double seconds) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same value, so 15.0 shows as "15".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string TransferClock::charge(double frame_seconds, bool head_seen, bool moved, const HttpOptions& options) {
    if (!head_seen) {
        since_start_ += frame_seconds;
        if (since_start_ + time_slack >= options.connect_timeout_seconds)
            return "connect time-out: no response within " + seconds_text(options.connect_timeout_seconds) + " s";
        return {};
    }
    since_byte_ = moved ? 0.0 : since_byte_ + frame_seconds;
    if (since_byte_ + time_slack >= options.stall_timeout_seconds)
        return "stall time-out: no data for " + seconds_text(options.stall_timeout_seconds) + " s";
    return {};
}

}  // namespace qm
