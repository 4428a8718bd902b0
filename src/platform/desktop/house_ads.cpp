/*
 * Builds both ad networks from the same settings and limits and registers them with the services.
 * The services and the describe_a callback keep pointers into this object, so it has to stay at
 * one address.
 */
#include "platform/desktop/house_ads.h"

#include "platform/core/services.h"
#include "platform/settings/settings.h"

namespace qm {

namespace {
// HttpOptions' own defaults are passed as the second argument, so no timeout figure is repeated
// here.
HttpOptions http_options(const Settings& s) {
    HttpOptions o;
    o.connect_timeout_seconds = s.get_number("http_connect_timeout", o.connect_timeout_seconds);
    o.stall_timeout_seconds = s.get_number("http_stall_timeout", o.stall_timeout_seconds);
    return o;
}
}  // namespace

HouseAds::HouseAds(Services& services, Http& http, GtkOverlay* overlay, GtkWindow* window, const Settings& settings)
    : a(http, *services.main_queue, HouseAdView::in(overlay), settings.get("content_base_url")),
      b(*services.main_queue, overlay, window, settings.get("content_base_url"), http_options(settings)) {
    const HouseAdLimits limits = house_ad_limits(settings);
    a.limits = limits;
    b.limits = limits;
    b.describe_a = [this] { return a.describe(); };
    services.ads_a = &a;
    services.ads_b = &b;
}

}  // namespace qm
