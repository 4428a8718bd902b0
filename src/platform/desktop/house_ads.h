// The desktop runner's house ads: both networks' façades over the content server's /ads/ routes, put into a
// runtime's services, with their event step. Made before the runtime starts; let go before the runtime
// (network A's requests belong to the runtime's HTTP layer); the hub's ad objects may be let go after.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/ads/house_ads_a.h"
#include "platform/desktop/desktop_house_ad_network_b.h"

namespace qm {

struct Services;
class Settings;

class HouseAds {
public:
    // The server's address is the "content_base_url" setting.
    HouseAds(Services& services, Http& http, GtkOverlay* overlay, GtkWindow* window, const Settings& settings);
    // The world's event step; add it after the HTTP pump, so an answer is seen in the frame it arrived.
    void poll() { a.poll(); }

    HouseAdNetworkA a;
    DesktopHouseAdNetworkB b;
};

}  // namespace qm
