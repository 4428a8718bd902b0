/*
 * Stores redacted log lines in two bounded queues, one for plain lines and one for warnings and
 * errors, behind a single mutex. A shared counter numbers the lines as they are added, so each
 * queue is sorted by number and readers can merge the two back into order of arrival. Readers get
 * copies.
 */
#include "console/console_log.h"

#include <algorithm>

#include "platform/net/redact.h"

namespace qm {
namespace {

// Cuts at a character boundary, so a cut line stays valid UTF-8.
void cut_utf8(std::string& text, std::size_t max_bytes) {
    // If a two-byte character occupies bytes 3999 and 4000 and the limit is 4000, the cut moves
    // back to 3999 and drops it whole. The ellipsis is added on top of the limit.
    if (text.size() <= max_bytes) return;
    std::size_t at = max_bytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
    text += "\u2026";
}

}  // namespace

const char* level_name(LogLevel level) {
    return level == LogLevel::log ? "log" : level == LogLevel::warning ? "warning" : "error";
}

ConsoleLog::ConsoleLog(Limits limits) : limits_(limits) {
    // The total is raised first because clamp needs an upper bound no lower than 1.
    limits_.total = std::max<std::size_t>(limits_.total, 1);
    limits_.plain = std::clamp<std::size_t>(limits_.plain, 1, limits_.total);
    limits_.important = std::clamp<std::size_t>(limits_.important, 1, limits_.total);
}

void ConsoleLog::drop_oldest(std::deque<ConsoleLine>& from) {
    from.pop_front();
    ++dropped_;
}

void ConsoleLog::add(double t, LogLevel level, std::string_view text) {
    ConsoleLine line{0, t, level, redact_text(text)};
    cut_utf8(line.text, max_text_bytes);
    std::lock_guard lock(mutex_);
    // Numbered under the same lock as the push, which keeps each queue sorted for the binary
    // searches in lines_after.
    line.seq = ++seq_;
    auto& own = level == LogLevel::log ? plain_ : important_;
    // With the default limits, 240 plain and 160 important lines fill the ring. Each further
    // warning then pushes out a plain line until 280 to 120, after which warnings replace
    // warnings.
    if (own.size() >= (level == LogLevel::log ? limits_.plain : limits_.important))
        drop_oldest(own);
    else if (plain_.size() + important_.size() >= limits_.total)
        drop_oldest(plain_.empty() ? important_ : plain_);
    own.push_back(std::move(line));
}

std::vector<ConsoleLine> ConsoleLog::lines_after(std::uint64_t seq) const {
    std::lock_guard lock(mutex_);
    std::vector<ConsoleLine> out;
    auto p = std::upper_bound(plain_.begin(), plain_.end(), seq, [](auto s, const auto& l) { return s < l.seq; });
    auto i = std::upper_bound(important_.begin(), important_.end(), seq,
                              [](auto s, const auto& l) { return s < l.seq; });
    out.reserve(static_cast<std::size_t>((plain_.end() - p) + (important_.end() - i)));
    std::merge(p, plain_.end(), i, important_.end(), std::back_inserter(out),
               [](const auto& a, const auto& b) { return a.seq < b.seq; });
    return out;
}

std::vector<ConsoleLine> ConsoleLog::lines() const { return lines_after(0); }

std::uint64_t ConsoleLog::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t ConsoleLog::last_seq() const {
    std::lock_guard lock(mutex_);
    return seq_;
}

std::size_t ConsoleLog::size() const {
    std::lock_guard lock(mutex_);
    return plain_.size() + important_.size();
}

}  // namespace qm
