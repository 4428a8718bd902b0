#include "platform/push/event_stream.h"

namespace qm {

std::vector<StreamEvent> EventStreamParser::feed(std::string_view bytes) {
    std::vector<StreamEvent> out;
    for (char c : bytes) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') continue;  // the LF of a CRLF
        }
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            line(pending_, out);
            pending_.clear();
        } else if (pending_.size() < max_line) {
            pending_ += c;
        }
    }
    return out;
}

void EventStreamParser::line(std::string_view text, std::vector<StreamEvent>& out) {
    if (text.empty()) {
        if (has_data_) {
            out.push_back(event_);
        }
        std::string last_id = event_.id;
        event_ = StreamEvent{};
        event_.id = last_id;  // the last event id carries over until the stream sets another
        has_data_ = false;
        return;
    }
    if (text.front() == ':') return;
    std::string_view field = text, value;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        field = text.substr(0, colon);
        value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
        if (has_data_) event_.data += '\n';
        event_.data += value;
        has_data_ = true;
    } else if (field == "event") {
        event_.type = value.empty() ? "message" : std::string(value);
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) event_.id = value;
    }
}

}  // namespace qm
