/*
 * Sends each line to one replaceable sink and then, while there are any, to the registered
 * listeners on the logging thread. The sink runs without the lock; listeners run under the mutex
 * that adding and removing also take, so a listener must not do either. Numbers become text here
 * too.
 */
#include "platform/core/log.h"

#include <atomic>
#include <charconv>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/net/redact.h"

namespace qm {
namespace {

LogSink& sink() {
    static LogSink s = [](LogLevel level, std::string_view line) {
        const char* kind = level == LogLevel::log ? "log" : level == LogLevel::warning ? "warning" : "error";
        std::cerr << kind << ": " << mask_secrets(line) << '\n';
    };
    return s;
}

struct Listeners {
    std::mutex mutex;
    std::vector<std::pair<LogListenerId, LogSink>> list;
    LogListenerId next_id = 1;
    std::atomic<bool> any{false};  // without listeners a line costs one load beyond the sink
};

Listeners& listeners() {
    static Listeners l;
    return l;
}

thread_local bool inside_listener = false;

void write(LogLevel level, std::string_view line) {
    sink()(level, line);
    Listeners& l = listeners();
    // A line logged from inside a listener goes to the sink alone; passing it on would lock the
    // mutex this thread already holds.
    if (!l.any.load(std::memory_order_acquire) || inside_listener) return;
    std::lock_guard lock(l.mutex);
    struct Inside {
        Inside() { inside_listener = true; }
        ~Inside() { inside_listener = false; }
    } inside;
    for (auto& [id, listener] : l.list) listener(level, line);
}

template <class F>
std::string shortest(F v) {
    char buf[64];
    // Without a precision this gives the shortest text that reads back as the same value: 0.1f
    // becomes "0.1". No terminator is written, so `r.ptr` marks the end.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

LogSink set_log_sink(LogSink s) {
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

LogListenerId add_log_listener(LogSink listener) {
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    LogListenerId id = l.next_id++;
    l.list.emplace_back(id, std::move(listener));
    l.any.store(true, std::memory_order_release);
    return id;
}

void remove_log_listener(LogListenerId id) {
    Listeners& l = listeners();
    // Waits for a listener call under way on another thread, so the removed listener is not
    // running once this returns.
    std::lock_guard lock(l.mutex);
    std::erase_if(l.list, [id](const auto& entry) { return entry.first == id; });
    l.any.store(!l.list.empty(), std::memory_order_release);
}

void debug_log(std::string_view line) { write(LogLevel::log, line); }
void debug_warning(std::string_view line) { write(LogLevel::warning, line); }
void debug_error(std::string_view line) { write(LogLevel::error, line); }

std::string to_text(float v) { return shortest(v); }
std::string to_text(double v) { return shortest(v); }

}  // namespace qm
