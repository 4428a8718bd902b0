#include "platform/core/log.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qm {
namespace {

void to_standard_error(LogLevel level, std::string_view line) {
    std::cerr << log_level_name(level) << ": " << line << '\n';
}

// The sink is shared by every thread that logs and replaced by the runner (and by tests) while workers may
// be writing. A line copies the current sink under the lock and calls it outside it, counted, so a slow sink
// holds nobody up; a replacement waits for the calls to the old sink in progress, after which the caller may
// let go of whatever the old sink wrote into.
struct Sink {
    explicit Sink(LogSink f) : write(std::move(f)) {}
    LogSink write;
    int calls = 0;  // under SinkSlot::mutex
};

struct SinkSlot {
    std::mutex mutex;
    std::condition_variable idle;
    std::shared_ptr<Sink> current = std::make_shared<Sink>(to_standard_error);
};

SinkSlot& sink_slot() {
    static SinkSlot slot;
    return slot;
}

void write_to_sink(LogLevel level, std::string_view line) {
    SinkSlot& slot = sink_slot();
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(slot.mutex);
        sink = slot.current;
        ++sink->calls;
    }
    struct Done {
        SinkSlot& slot;
        Sink& sink;
        ~Done() {
            std::lock_guard lock(slot.mutex);
            if (--sink.calls == 0) slot.idle.notify_all();
        }
    } done{slot, *sink};
    if (sink->write) sink->write(level, line);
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
    write_to_sink(level, line);
    Listeners& l = listeners();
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
    SinkSlot& slot = sink_slot();
    std::unique_lock lock(slot.mutex);
    std::shared_ptr<Sink> old = std::exchange(slot.current, std::make_shared<Sink>(std::move(s)));
    slot.idle.wait(lock, [&] { return old->calls == 0; });
    return std::move(old->write);
}

const char* log_level_name(LogLevel level) {
    return level == LogLevel::log ? "log" : level == LogLevel::warning ? "warning" : "error";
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
