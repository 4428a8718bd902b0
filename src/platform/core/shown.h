// What a window needs to learn that the picture may have changed without looking at the scene: a count of
// changes to what is drawn, and Shown<T>, the holder of a value the renderer draws with (a transform, a
// rectangle, a colour, a text), which counts every change made through it. The tree counts the changes of
// its own (activation, objects and components added, moved or destroyed). Main thread only, like the scene.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace qm {

namespace detail {
inline std::uint64_t display_changes = 0;
}

// Grows by one at every change to what the scene draws.
inline std::uint64_t display_changes() { return detail::display_changes; }
inline void mark_display_changed() { ++detail::display_changes; }

namespace detail {
template <class T>
concept pointer_like = requires(const T& t) {
    t.operator->();
    *t;
};
}  // namespace detail

// Reads as the value it holds; an assignment of a different value, or `edit()`, counts as a change. Members
// are read through `->` (`position->x`, `rect->size`, `text->empty()`) and changed through `edit()`
// (`position.edit().x += 1`), or one member through `set` (`position.set(&Vec3::x, 4)`).
template <class T>
class Shown {
public:
    Shown() = default;
    Shown(T value) : value_(std::move(value)) {}
    // A copy belongs to a copied object, which is not drawn before it is added to the scene.
    Shown(const Shown&) = default;
    Shown& operator=(const Shown& other) { return *this = other.value_; }
    Shown& operator=(T value) {
        if constexpr (std::equality_comparable<T>)
            if (value_ == value) return *this;
        value_ = std::move(value);
        mark_display_changed();
        return *this;
    }

    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    // A pointer-like value (an optional, a shared pointer) is looked through: `rect->size`, `picture->width`.
    decltype(auto) operator->() const {
        if constexpr (detail::pointer_like<T>)
            return (value_);
        else
            return &value_;
    }
    decltype(auto) operator*() const
        requires detail::pointer_like<T>
    {
        return *value_;
    }
    explicit operator bool() const
        requires std::is_class_v<T> && std::is_constructible_v<bool, const T&>
    {
        return static_cast<bool>(value_);
    }
    // Sets one member of the value (`position.set(&Vec3::x, 4)`); counted as a change only when it is one.
    template <class M, class V, class C = T>
        requires std::is_class_v<C>
    void set(M C::*member, V&& v) {
        M m = static_cast<M>(std::forward<V>(v));
        if (value_.*member == m) return;
        value_.*member = std::move(m);
        mark_display_changed();
    }
    // The value to change in place; counted as a change.
    T& edit() {
        mark_display_changed();
        return value_;
    }

    bool operator==(const Shown& other) const { return value_ == other.value_; }
    template <class U>
        requires(!std::same_as<std::remove_cvref_t<U>, Shown>)
    bool operator==(const U& other) const {
        return value_ == other;
    }

    template <class Stream>
        requires requires(Stream& os, const T& v) { os << v; }
    friend Stream& operator<<(Stream& os, const Shown& shown) {
        os << shown.value_;
        return os;
    }

private:
    T value_{};
};

}  // namespace qm
