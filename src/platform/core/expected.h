// The platform layer's one way to fail. A call that can fail returns Expected<T>: its value, or an Error
// whose text says what failed in words fit for a log line ("settings.json: /max_image_bytes: ..."). It
// reads like an optional (`if (!result) log(result.error())`, `result->member(...)`), so callers test it
// where they use it and nothing is thrown across the layer.
//
// Work that finishes later (an HTTP request, an ad load) keeps its outcome on its handle and reports it the
// same way once done: a text, empty while nothing failed. Calls that only succeed or fail and have no reason
// worth telling (the file layer's `remove_file`) return bool.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qm {

struct Error {
    std::string text;
};

template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool has_value() const { return state_.index() == 0; }
    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    T value_or(T fallback) const& { return has_value() ? std::get<0>(state_) : std::move(fallback); }
    T value_or(T fallback) && { return has_value() ? std::get<0>(std::move(state_)) : std::move(fallback); }
    // Empty when there is a value.
    const std::string& error() const {
        static const std::string none;
        return state_.index() == 1 ? std::get<1>(state_).text : none;
    }

private:
    std::variant<T, Error> state_;
};

// A call with nothing to give back but its success.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error.text)), failed_(true) {}
    explicit operator bool() const { return !failed_; }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace qm
