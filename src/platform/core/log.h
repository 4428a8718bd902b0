// The debug log: plain lines at three levels, one sink per runner. Hub code builds its lines the way the
// hub's own documents spell them, literal text and values run together with `concat`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qm {

enum class LogLevel { log, warning, error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

// Replaces the sink (the default writes each line to standard error as it is: a runner that registers
// secrets installs a sink that masks them); returns the previous one. Any thread. Returns once no call to the
// previous sink is in progress, so what it wrote into may go; a sink must not replace the sink itself.
LogSink set_log_sink(LogSink sink);

// "log", "warning", "error": how a level shows at the start of a printed line.
const char* log_level_name(LogLevel level);

// Observers of the log beside the runner's sink (the debug console): each line reaches them after the sink,
// on the thread that logged it. A line logged from inside a listener reaches the sink only. Removing a
// listener waits for a call to it in progress; a listener must not add or remove listeners itself.
using LogListenerId = std::uint64_t;
LogListenerId add_log_listener(LogSink listener);
void remove_log_listener(LogListenerId id);

void debug_log(std::string_view line);
void debug_warning(std::string_view line);
void debug_error(std::string_view line);

// Text of a value as the hub writes it into a log line or a label: integers in decimal, floats in their
// shortest round-trip form ("0.95", "1", "-0.05"), booleans as True / False.
std::string to_text(float v);
std::string to_text(double v);
inline std::string to_text(bool v) { return v ? "True" : "False"; }
inline std::string to_text(std::string_view v) { return std::string(v); }
inline std::string to_text(const std::string& v) { return v; }
inline std::string to_text(const char* v) { return v; }
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
std::string to_text(T v) {
    return std::to_string(v);
}

template <class... Args>
std::string concat(const Args&... args) {
    std::string out;
    ((out += to_text(args)), ...);
    return out;
}

}  // namespace qm
