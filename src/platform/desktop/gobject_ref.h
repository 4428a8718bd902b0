// Holders for what GLib hands over: `GRef` owns one strong reference to a GObject and lets it go with itself;
// `GWeak` watches an object without keeping it alive (a GWeakRef, initialised and cleared with the holder)
// and hands out a strong reference for as long as one is used; `GErrorHolder` and `GText` own a GError and
// a g_malloc'd string.
#pragma once

#include <glib-object.h>

#include <memory>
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
    // Makes a newly made widget (or other initially unowned object) ours: its floating reference is sunk.
    static GRef sink(T* floating) { return adopt(floating ? static_cast<T*>(g_object_ref_sink(floating)) : nullptr); }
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
    // Watches another object (or none).
    void set(T* object) { g_weak_ref_set(&ref_, object); }

private:
    mutable GWeakRef ref_;
};

// A GError a call may set: pass `out()` where GLib asks for a GError**; freed with the holder.
class GErrorHolder {
public:
    GErrorHolder() = default;
    // Takes over an error the caller made (g_error_new...) to hand to a call that only borrows it.
    explicit GErrorHolder(GError* owned) : error_(owned) {}
    ~GErrorHolder() { reset(); }
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;

    GError** out() {
        reset();
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    GError* get() const { return error_; }
    // The error's message, or `otherwise` when none was set.
    const char* message(const char* otherwise = "") const { return error_ ? error_->message : otherwise; }
    void reset() {
        if (error_) g_error_free(std::exchange(error_, nullptr));
    }

private:
    GError* error_ = nullptr;
};

struct GFreeText {
    void operator()(gchar* text) const { g_free(text); }
};
// A string GLib allocated for the caller (g_strdup, g_filename_to_uri, ...).
using GText = std::unique_ptr<gchar, GFreeText>;

}  // namespace qm
