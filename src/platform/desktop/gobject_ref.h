// Holders for GObject references: `GRef` owns one strong reference and lets it go with itself; `GWeak`
// watches an object without keeping it alive (a GWeakRef, initialised and cleared with the holder) and hands
// out a strong reference for as long as one is used.
#pragma once

#include <glib-object.h>

#include <utility>

namespace qm {

template <class T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller already owns (what a *_new, g_object_ref_sink or g_weak_ref_get
    // returned); null stays empty.
    static GRef adopt(T* object) {
        GRef r;
        r.object_ = object;
        return r;
    }
    // Takes a reference of its own on an object someone else keeps.
    static GRef share(T* object) { return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    ~GRef() { reset(); }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_) g_object_unref(std::exchange(object_, nullptr));
    }

private:
    T* object_ = nullptr;
};

template <class T>
class GWeak {
public:
    explicit GWeak(T* object = nullptr) { g_weak_ref_init(&ref_, object); }
    ~GWeak() { g_weak_ref_clear(&ref_); }
    // A GWeakRef is registered by its address: the holder stays where it was made.
    GWeak(const GWeak&) = delete;
    GWeak& operator=(const GWeak&) = delete;

    // The object while it lives, held for the caller; empty once it is gone.
    GRef<T> get() const { return GRef<T>::adopt(static_cast<T*>(g_weak_ref_get(&ref_))); }

private:
    mutable GWeakRef ref_;
};

}  // namespace qm
