// The debug console's memory: the most recent log lines in a bounded ring, each with its time and level and
// already redacted (no query strings, no registered secret), so nothing shown or copied can hold a key.
// Warnings and errors outlive plain lines: a plain line only ever pushes out another plain line, while a
// warning or error pushes out the oldest plain line until warnings and errors hold their own share. Lines
// may arrive from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"

namespace qm {

struct ConsoleLine {
    std::uint64_t seq = 0;  // order of arrival, from 1
    double t = 0;           // seconds since the hub started
    LogLevel level = LogLevel::log;
    std::string text;
};

class ConsoleLog {
public:
    struct Limits {
        std::size_t total = 400;      // lines held at most
        std::size_t plain = 240;      // of which plain log lines at most
        std::size_t important = 280;  // and warnings and errors at most (the rest stays for plain lines)
    };
    // Longer texts are cut (after redaction, so a cut never leaves part of a secret).
    static constexpr std::size_t max_text_bytes = 4000;

    ConsoleLog() : ConsoleLog(Limits{}) {}
    explicit ConsoleLog(Limits limits);

    void add(double t, LogLevel level, std::string_view text);

    // Held lines in the order they arrived.
    std::vector<ConsoleLine> lines() const;
    // Held lines that arrived after `seq`, in order.
    std::vector<ConsoleLine> lines_after(std::uint64_t seq) const;
    std::uint64_t dropped() const;   // lines pushed out of the ring
    std::uint64_t last_seq() const;  // of the newest line that arrived, 0 before any
    std::size_t size() const;

private:
    void drop_oldest(std::deque<ConsoleLine>& from);

    Limits limits_;
    mutable std::mutex mutex_;
    std::deque<ConsoleLine> plain_;      // level log
    std::deque<ConsoleLine> important_;  // warnings and errors
    std::uint64_t seq_ = 0;
    std::uint64_t dropped_ = 0;
};

const char* level_name(LogLevel level);  // "log", "warning", "error"

}  // namespace qm
