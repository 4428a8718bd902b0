/*
 * Cuts the incoming bytes into lines, reads each line as a field of the one event being built, and
 * hands that event out at its blank line. All state between bytes lives in the members, so a piece
 * may end anywhere, even between a CR and its LF. Passing either size cap puts the parser into a
 * dropping state that lasts until the next blank line.
 */
#include "platform/push/event_stream.h"

namespace qm {

std::vector<StreamEvent> EventStreamParser::feed(std::string_view bytes) {
    std::vector<StreamEvent> out;
    const std::size_t max_line = max_event_ + line_slack;
    for (char c : bytes) {
        // The CR has already ended the line; taking its LF for another line end would make a blank
        // line and end the event early.
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') continue;  // the LF of a CRLF
        }
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            // The text of an overlong line is gone by now; passing on the empty `pending_` would
            // look like a blank line and end the event.
            if (!line_too_long_) line(pending_, out);
            pending_.clear();
            line_too_long_ = false;
        } else if (line_too_long_) {
            continue;
        } else if (pending_.size() < max_line) {
            pending_ += c;
        } else {
            // Dropped as soon as the line passes the cap, not at its end, which may never come.
            line_too_long_ = true;
            pending_.clear();
            pending_.shrink_to_fit();
            drop_event();
        }
    }
    return out;
}

void EventStreamParser::drop_event() {
    // One event counts once, however many of its lines are too long.
    if (!dropping_) ++dropped_;
    dropping_ = true;
    has_data_ = false;
    event_.data.clear();
    event_.data.shrink_to_fit();
}

void EventStreamParser::line(std::string_view text, std::vector<StreamEvent>& out) {
    if (text.empty()) {
        // An event without data is not handed out, yet its id still counts below.
        if (has_data_ && !dropping_) out.push_back(event_);
        last_id_ = event_.id;
        event_ = StreamEvent{};
        event_.id = last_id_;  // the last event id carries over until the stream sets another
        has_data_ = false;
        dropping_ = false;
        return;
    }
    if (text.front() == ':' || dropping_) return;
    std::string_view field = text, value;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        field = text.substr(0, colon);
        value = text.substr(colon + 1);
        // Just one space is removed: "data:  x" with two spaces keeps one of them.
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
        // The joining newline counts too: with a cap of 10 and 6 bytes held, 4 more make 11 and
        // the event is dropped.
        if (event_.data.size() + (has_data_ ? 1 : 0) + value.size() > max_event_) {
            drop_event();
            return;
        }
        if (has_data_) event_.data += '\n';
        event_.data += value;
        has_data_ = true;
    } else if (field == "event") {
        event_.type = value.empty() ? "message" : std::string(value);
    } else if (field == "id") {
        // An id containing a NUL is ignored and the earlier one stands.
        if (value.find('\0') == std::string_view::npos) event_.id = value;
    }
}

}  // namespace qm
