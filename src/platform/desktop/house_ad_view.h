// One house ad on screen in the desktop window: a WebKit view added last to the window's overlay, so it lies
// above the hub's drawing and every game view, either over the whole window or as a 320x50 banner at the
// top left. The ad's page reports what happens through a script message handler ("qmad"); a page that does
// not load is a failure. Events are called from GTK's main loop, inside WebKit's signals (house_ad_screen.h).
// What the ad costs while it is up is kept small: its page is painted without GL compositing, and a
// full-window ad leaves the hub's drawing areas beneath it out of the window's picture until it goes.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ads/house_ad_screen.h"
#include "platform/desktop/gobject_ref.h"

namespace qm {

class HouseAdView : public HouseAdScreen {
public:
    HouseAdView(GtkOverlay* overlay, Kind kind, Events events);
    ~HouseAdView() override;

    void load(const std::string& page) override;
    void load_kept(const std::string& html, const std::string& address) override;
    void hide() override;
    void reveal() override;
    WebKitWebView* view() const { return view_.get(); }

    // The screens of a window's overlay, for network A (none once the overlay is gone).
    static HouseAdScreens in(GtkOverlay* overlay);

private:
    static void on_message(WebKitUserContentManager* manager, JSCValue* value, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                                   gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    void cover();
    void uncover();

    Kind kind_;
    GWeak<GtkOverlay> overlay_;
    GRef<WebKitWebView> view_;
    std::vector<std::unique_ptr<GWeak<GtkWidget>>> covered_;  // the drawing areas left out while it is up
};

}  // namespace qm
