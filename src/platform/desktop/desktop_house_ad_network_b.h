// Network B in the desktop window: its work on two worker threads of its own (unit descriptions fetched on
// one, with an HTTP client of its own; ad events called from the other), its ads in HouseAdViews above
// everything else in the window, its inspector a HouseAdStateWindow over the hub's.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/ads/house_ads_b.h"
#include "platform/desktop/house_ad_state_window.h"
#include "platform/desktop/house_ad_view.h"

namespace qm {

class DesktopHouseAdNetworkB : public HouseAdNetworkB {
public:
    DesktopHouseAdNetworkB(MainQueue& main, GtkOverlay* overlay, GtkWindow* parent, std::string base,
                           HttpOptions http);

    // For tests and pictures: the newest banner's view, the inspector's window and what it shows.
    HouseAdView* newest_banner() const { return static_cast<HouseAdView*>(newest_banner_screen()); }
    GtkWindow* inspector() const { return state_window() ? state_window()->window() : nullptr; }
    std::string inspector_text() const { return state_window() ? state_window()->shown_text() : ""; }

private:
    HouseAdStateWindow* state_window() const { return static_cast<HouseAdStateWindow*>(inspector_object()); }
};

}  // namespace qm
