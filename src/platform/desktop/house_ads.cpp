/*
 * Builds both ad networks from one set of settings, with the same limits, and leaves their
 * addresses in the services, so this object must outlive their use there.
 */
#include "platform/desktop/house_ads.h"

#include "platform/core/services.h"
#include "platform/settings/http_settings.h"

namespace qm {

HouseAds::HouseAds(Services& services, Http& http, GtkOverlay* overlay, GtkWindow* window, const Settings& settings)
    : a(http, *services.main_queue, HouseAdView::in(overlay), settings.get("content_base_url")),
      b(*services.main_queue, overlay, window, settings.get("content_base_url"), http_options_from(settings)) {
    const HouseAdLimits limits = house_ad_limits(settings);
    a.limits = limits;
    b.limits = limits;
    // Lets B's state window list A's state too.
    b.describe_a = [this] { return a.describe(); };
    services.ads_a = &a;
    services.ads_b = &b;
}

}  // namespace qm
