// Reads a server-sent-events stream as it arrives, in pieces of any size: fields per line (LF, CRLF or CR),
// comment lines ignored, the data lines of one event joined with "\n", an event dispatched at its blank line.
// What a server can make it hold is bounded: an event whose data grows past its cap, or that has a line
// longer than that, is dropped (and counted) while the stream goes on with the next event.
// The last event id is what a reader sends back as Last-Event-ID when it reconnects, so that the server
// replays what it missed; it counts only once its event has ended (a dropped one included: it was read).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct StreamEvent {
    std::string id;
    std::string type = "message";
    std::string data;
};

class EventStreamParser {
public:
    static constexpr std::size_t default_max_event_bytes = 64 * 1024;
    // Room in a line beyond the event's cap for the field's name ("data: ").
    static constexpr std::size_t line_slack = 64;

    explicit EventStreamParser(std::size_t max_event_bytes = default_max_event_bytes)
        : max_event_(max_event_bytes) {}

    // The events that the new bytes complete, in order.
    std::vector<StreamEvent> feed(std::string_view bytes);
    std::size_t max_event_bytes() const { return max_event_; }
    // Events dropped for their size since the stream began.
    std::size_t dropped_events() const { return dropped_; }
    // The id of the last whole event read; empty while the stream has named none.
    const std::string& last_event_id() const { return last_id_; }

private:
    void line(std::string_view text, std::vector<StreamEvent>& out);
    void drop_event();

    std::size_t max_event_;
    std::string pending_;
    bool line_too_long_ = false;
    bool after_cr_ = false;
    StreamEvent event_;
    std::string last_id_;
    bool has_data_ = false;
    bool dropping_ = false;  // the event being read is over its cap: its remaining lines are passed over
    std::size_t dropped_ = 0;
};

}  // namespace qm
