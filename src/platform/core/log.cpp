#include "platform/core/log.h"

#include <charconv>
#include <iostream>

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

template <class F>
std::string shortest(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

LogSink set_log_sink(LogSink s) {
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

void debug_log(std::string_view line) { sink()(LogLevel::log, line); }
void debug_warning(std::string_view line) { sink()(LogLevel::warning, line); }
void debug_error(std::string_view line) { sink()(LogLevel::error, line); }

std::string to_text(float v) { return shortest(v); }
std::string to_text(double v) { return shortest(v); }

}  // namespace qm
