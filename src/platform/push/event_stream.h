// Reads a server-sent-events stream as it arrives, in pieces of any size: fields per line (LF, CRLF or CR),
// comment lines ignored, the data lines of one event joined with "\n", an event dispatched at its blank line.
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
    // The events that the new bytes complete, in order.
    std::vector<StreamEvent> feed(std::string_view bytes);
    // Bytes held for an unfinished line; a stream that never ends a line is cut off at this size.
    static constexpr std::size_t max_line = 64 * 1024;

private:
    void line(std::string_view text, std::vector<StreamEvent>& out);

    std::string pending_;
    bool after_cr_ = false;
    StreamEvent event_;
    bool has_data_ = false;
};

}  // namespace qm
