// The browser runner's house ads: both networks over the content server's /ads/ routes, put into a runtime's
// services, with their event step. Their loads go through the hub's own HTTP layer (the page's fetch) and
// finish in that step; their ads are frames in the page's ad layer and network B's inspector a panel there.
// Made before the runtime starts; let go before the runtime (their requests belong to its HTTP layer).
#pragma once

#include "platform/ads/house_ads_a.h"
#include "platform/ads/house_ads_b.h"

namespace qm {

struct Services;
class Settings;

class WebHouseAds {
public:
    // The server's address is the "content_base_url" setting.
    WebHouseAds(Services& services, Http& http, const Settings& settings);
    // The world's event step; add it after the HTTP pump, so an answer is seen in the frame it arrived.
    void poll() {
        a.poll();
        b_work_->poll();
    }

    HouseAdNetworkA a;

private:
    PolledHouseAdWork* b_work_;  // b's

public:
    HouseAdNetworkB b;
};

}  // namespace qm
