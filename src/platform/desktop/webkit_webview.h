// The desktop web view: a WebKitGTK view laid over the hub's drawing in the window's overlay. The page talks
// to the hub by navigating to the hub's message scheme; those navigations are caught before they start, so
// the page stays loaded. The view's events are posted to the main queue and reach the hub at the start of
// the next frame, in order, never from inside a WebKit signal.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/main_thread.h"
#include "platform/desktop/gobject_ref.h"
#include "platform/input/input.h"
#include "platform/webview/webview.h"

namespace qm {

// The scheme of page messages: "qmhub://Quillmoor_1?name=game_init".
inline constexpr const char* page_message_scheme = "qmhub";

// A plain file path becomes a file:// URI (characters such as "#" or "?" in folder names are escaped, so
// they stay part of the path); an address with a scheme is kept as it is.
std::string page_uri_of(const std::string& address);

class WebKitWebViews;

class WebKitBackend : public WebViewBackend {
public:
    WebKitBackend(WebKitWebViews& owner, std::uint64_t id, WebViewEvents events, bool script, bool windows);
    ~WebKitBackend() override;
    WebKitBackend(const WebKitBackend&) = delete;
    WebKitBackend& operator=(const WebKitBackend&) = delete;

    void set_background(Color color) override;
    void set_file_access(bool allowed) override;
    void set_wide_viewport(bool wide) override;
    void set_frame(WebFrame frame) override;
    void load(const std::string& address) override;
    void show(float transition_seconds) override;
    void reload() override;
    void evaluate(const std::string& statement) override;
    void focus() override;
    void close() override;
    void destroy() override;

    // The native view while it is in the window; nullptr once closed or destroyed.
    WebKitWebView* view() const { return view_.get(); }
    std::uint64_t id() const { return id_; }
    WebFrame frame() const { return frame_; }

private:
    friend class WebKitWebViews;
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                                   gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_close(WebKitWebView* view, gpointer self);
    static gboolean on_fade_step(gpointer self);

    void place();   // applies the frame, scaled to the window's pixels
    void remove();  // takes the view out of the window and lets it go
    void stop_fade();

    WebKitWebViews* owner_;
    std::uint64_t id_;
    WebViewEvents events_;
    GRef<WebKitWebView> view_;
    WebFrame frame_;
    bool shown_ = false;
    bool file_access_ = false;  // a page given as a file is served from its folder (game_folder_scheme)
    bool load_failed_ = false;  // the current load failed: a file that did not load has no status to report
    std::string failed_uri_;    // what it was loading: a reload after a failure loads this again
    guint fade_source_ = 0;
    gint64 fade_start_us_ = 0;
    double fade_seconds_ = 0;
};

class WebKitWebViews : public WebViews {
public:
    // The views go into `overlay`, above its main child (the hub's drawing). The overlay may go first: the
    // views only hold a weak reference to it. Their events go through `main`.
    WebKitWebViews(MainQueue& main, GtkOverlay* overlay);
    ~WebKitWebViews() override;
    WebKitWebViews(const WebKitWebViews&) = delete;
    WebKitWebViews& operator=(const WebKitWebViews&) = delete;

    void allow_script(bool allowed) override { script_ = allowed; }
    void allow_script_windows(bool allowed) override { windows_ = allowed; }
    std::unique_ptr<WebViewBackend> create(WebViewEvents events) override;

    // Screen pixels (what the hub's frames are in) to window pixels, for a window resized since start.
    void set_scale(double sx, double sy);

    // A key from a game controller, pressed in the newest shown page as the keyboard's key (page_keys.h).
    void press_key(NavKey key);

    // The newest view still in the window, or nullptr (for tests and the window's screenshot).
    WebKitBackend* current() const;
    std::size_t live_count() const;
    // Page messages caught so far, whatever the hub made of them.
    std::uint64_t messages_caught() const { return messages_caught_; }

private:
    friend class WebKitBackend;
    enum class Kind { page_finished, should_close, message, load_failed };
    struct Pending {
        std::uint64_t view;
        Kind kind;
        int status = 0;
        std::string text;
        LoadFailure failure = {};
    };
    // Delivered at the start of the next frame, unless the view has been closed or destroyed by then.
    void queue(Pending event);
    void deliver(const Pending& event);
    WebKitBackend* find(std::uint64_t id) const;

    MainQueue::Sender main_;
    GWeak<GtkOverlay> overlay_;
    bool script_ = true;
    bool windows_ = false;
    double scale_x_ = 1, scale_y_ = 1;
    std::uint64_t next_id_ = 1;
    std::uint64_t messages_caught_ = 0;
    std::vector<WebKitBackend*> views_;
};

}  // namespace qm
