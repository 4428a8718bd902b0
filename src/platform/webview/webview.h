// The embedded web view: a native view laid over the hub's drawing in a frame of screen pixels, that loads
// a page, evaluates script statements in it and reports its events: page finished, should close, messages
// the page sends by navigating to the hub's message scheme, and a page that failed to load.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/math.h"
#include "platform/core/types.h"

namespace qm {

struct WebFrame {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WebFrame&, const WebFrame&) = default;
};

// Why a page did not load, in the terms a player is told.
enum class LoadError {
    unreachable,   // no answer from the server: refused, no such host, timed out
    missing_file,  // a file address with no file behind it
    http_status,   // the server answered the page itself with an error status
    other,
};

struct LoadFailure {
    LoadError kind = LoadError::other;
    int status = 0;        // the HTTP status, for http_status
    std::string address;   // what was being loaded
    std::string detail;    // the platform's own words, for the log
};

struct WebViewEvents {
    std::function<void(int status, const std::string& url)> page_finished;
    // The page being loaded failed; reported once a load, before that load's page-finished (a load that
    // was replaced by another is not a failure).
    std::function<void(const LoadFailure& failure)> load_failed;
    std::function<bool()> should_close;  // true: the view may close
    // The whole message address after the scheme's "://", e.g. "Quillmoor_1?name=game_init".
    std::function<void(const std::string& message)> message;
};

// One native view, made by the platform's WebViews.
class WebViewBackend {
public:
    virtual ~WebViewBackend() = default;
    virtual void set_background(Color color) = 0;
    // A page loaded from a file may read files: those of its own folder, and no other (the desktop serves
    // the folder through a scheme of its own).
    virtual void set_file_access(bool allowed) = 0;
    virtual void set_wide_viewport(bool wide) = 0;
    virtual void set_frame(WebFrame frame) = 0;  // a zero frame hides the view; the page stays loaded
    virtual void load(const std::string& address) = 0;
    virtual void show(float transition_seconds) = 0;
    virtual void reload() = 0;
    virtual void evaluate(const std::string& statement) = 0;  // fire and forget
    virtual void focus() {}  // the keyboard goes to the page
    virtual void close() = 0;    // the view closed itself (it asked, and was allowed)
    virtual void destroy() = 0;  // the hub removed it
};

class WebViews {
public:
    virtual ~WebViews() = default;
    // Component-wide settings, applied to views made afterwards.
    virtual void allow_script(bool allowed) = 0;
    virtual void allow_script_windows(bool allowed) = 0;
    virtual std::unique_ptr<WebViewBackend> create(WebViewEvents events) = 0;
};

// The scene component that owns one web view. Destroying it (or its object) closes the view, and every
// Ref to it reads none from then on.
class EmbeddedWebView : public ComponentOf<EmbeddedWebView> {
public:
    EmbeddedWebView() = default;
    EmbeddedWebView(const EmbeddedWebView&);  // a copy owns no native view

    // Makes the native view; the events arrive while this component lives.
    void create(WebViewEvents events);
    WebFrame frame() const { return frame_; }
    void set_frame(WebFrame frame);
    void set_background(Color color);
    void set_file_access(bool allowed);
    void set_wide_viewport(bool wide);
    void load(const std::string& address);
    void show(float transition_seconds);
    void reload();
    void evaluate(const std::string& statement);
    void focus();
    const std::string& address() const { return address_; }
    // How the last load failed; none while it has not (cleared by each load and reload).
    const std::optional<LoadFailure>& load_failure() const { return load_failure_; }
    // The view closes itself: the native view goes and so does this component's object.
    void close();

    void on_destroy() override;

private:
    // Kept until the component's memory goes at the end of the frame: a backend may be inside one of its own
    // callbacks when the view is destroyed.
    std::unique_ptr<WebViewBackend> backend_;
    bool closed_ = false;
    WebFrame frame_;
    std::string address_;
    std::optional<LoadFailure> load_failure_;
};

}  // namespace qm
