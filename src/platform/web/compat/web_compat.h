// What the web build's libc++ 13 lacks of C++20, filled in once and force-included into every web source
// (cmake/web.cmake); native builds never see it. Floating-point to_chars/from_chars, std::jthread with
// its stop tokens and make_unique_for_overwrite, with the standard's meaning.
#pragma once

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace qm::web {

// The shortest digits that read back as `value` (finite), with the decimal exponent of the first one:
// value = 0.DIGITS × 10^(exponent + 1). Doubles take the digits of the JavaScript engine's own number
// formatting, so they match what a page script prints; floats search the shortest precision that reads back.
struct ShortestDigits {
    std::string digits;  // no leading or trailing zeros, "0" for zero
    int exponent = 0;
    bool negative = false;
};
ShortestDigits shortest_digits(double value);
ShortestDigits shortest_digits(float value);

// `value` is what the digits stand for: fixed notation prints an integer's digits exactly, as printf does.
std::to_chars_result format_shortest(char* first, char* last, double value, const ShortestDigits& d,
                                     std::chars_format format, bool choose);
std::from_chars_result parse_floating(const char* first, const char* last, double& value, std::chars_format format);

}  // namespace qm::web

namespace std {

inline to_chars_result to_chars(char* first, char* last, double value) {
    return qm::web::format_shortest(first, last, value, qm::web::shortest_digits(value), chars_format::general, true);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
    return qm::web::format_shortest(first, last, value, qm::web::shortest_digits(value), format, false);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
    return qm::web::format_shortest(first, last, value, qm::web::shortest_digits(value), chars_format::general, true);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format) {
    return qm::web::format_shortest(first, last, value, qm::web::shortest_digits(value), format, false);
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format format = chars_format::general) {
    return qm::web::parse_floating(first, last, value, format);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format format = chars_format::general) {
    double wide = 0;
    from_chars_result r = qm::web::parse_floating(first, last, wide, format);
    if (r.ec == errc()) {
        const float narrow = static_cast<float>(wide);
        if (std::isinf(narrow) && !std::isinf(wide)) return {r.ptr, errc::result_out_of_range};
        value = narrow;
    }
    return r;
}

template <class T>
    requires std::is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
    return unique_ptr<T>(new std::remove_extent_t<T>[n]);
}
template <class T>
    requires(!std::is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}

// Stop tokens as the standard's, for the workers (core/worker.h): a source asks, its tokens see it. No
// stop_callback: the web build's code registers none.
class stop_token {
public:
    stop_token() noexcept = default;
    bool stop_requested() const noexcept { return state_ && state_->load(); }
    bool stop_possible() const noexcept { return state_ != nullptr; }

private:
    friend class stop_source;
    explicit stop_token(shared_ptr<atomic<bool>> state) noexcept : state_(std::move(state)) {}
    shared_ptr<atomic<bool>> state_;
};

class stop_source {
public:
    stop_source() : state_(make_shared<atomic<bool>>(false)) {}
    stop_token get_token() const noexcept { return stop_token(state_); }
    bool stop_requested() const noexcept { return state_ && state_->load(); }
    bool request_stop() noexcept { return state_ && !state_->exchange(true); }

private:
    shared_ptr<atomic<bool>> state_;
};

// A thread that is asked to stop and joined on destruction; a function that takes a stop_token first gets
// its source's.
class jthread {
public:
    jthread() noexcept = default;
    template <class F, class... Args>
    explicit jthread(F&& f, Args&&... args) {
        if constexpr (is_invocable_v<decay_t<F>, stop_token, decay_t<Args>...>)
            thread_ = thread(std::forward<F>(f), source_.get_token(), std::forward<Args>(args)...);
        else
            thread_ = thread(std::forward<F>(f), std::forward<Args>(args)...);
    }
    jthread(jthread&&) noexcept = default;
    jthread& operator=(jthread&& other) noexcept {
        if (thread_.joinable()) {
            source_.request_stop();
            thread_.join();
        }
        thread_ = std::move(other.thread_);
        source_ = std::move(other.source_);
        return *this;
    }
    ~jthread() {
        if (thread_.joinable()) {
            source_.request_stop();
            thread_.join();
        }
    }
    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void detach() { thread_.detach(); }
    thread::id get_id() const noexcept { return thread_.get_id(); }
    stop_token get_stop_token() const noexcept { return source_.get_token(); }
    bool request_stop() noexcept { return source_.request_stop(); }

private:
    stop_source source_;
    thread thread_;
};

}  // namespace std
