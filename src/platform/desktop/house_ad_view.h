// One house ad on screen: a WebKit view added last to the window's overlay, so it lies above the hub's
// drawing and every game view, either over the whole window or as a 320x50 banner at the top left. The ad's
// page reports what happens through a script message handler ("qmad"); a page that does not load is a
// failure. Events are called from GTK's main loop, inside WebKit's signals: owners queue them and never
// delete the view from inside one.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "platform/desktop/gobject_ref.h"

namespace qm {

class HouseAdView {
public:
    enum class Kind { full_window, banner };
    struct Events {
        std::function<void()> started;
        std::function<void()> clicked;
        std::function<void(bool skipped)> finished;  // the viewer closed it: after its countdown, or early
        // The page did not load, or its web process went away; `after_start`: the ad had been on screen.
        std::function<void(const std::string& message, bool after_start)> failed;
    };

    HouseAdView(GtkOverlay* overlay, Kind kind, Events events);
    ~HouseAdView();
    HouseAdView(const HouseAdView&) = delete;
    HouseAdView& operator=(const HouseAdView&) = delete;

    void load(const std::string& page);
    // A document kept from an earlier load, shown as if it came from `address` (its query included).
    void load_kept(const std::string& html, const std::string& address);
    // Off screen at once (safe inside the view's own signals); the widget goes with the object.
    void hide();
    WebKitWebView* view() const { return view_.get(); }
    bool done() const { return done_; }

private:
    static void on_message(WebKitUserContentManager* manager, JSCValue* value, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                                   gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    void fail(const std::string& message);

    GWeak<GtkOverlay> overlay_;
    GRef<WebKitWebView> view_;
    Events events_;
    bool done_ = false;  // finished or failed: nothing more is reported
    bool started_ = false;
};

}  // namespace qm
