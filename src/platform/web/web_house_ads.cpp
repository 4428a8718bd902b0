/*
 * Builds both ad networks over the page's frames, gives them the same limits and puts pointers to
 * them into the services. Those pointers lead into this object, so it must stay at its address
 * while they are in use.
 */
#include "platform/web/web_house_ads.h"

#include "platform/core/services.h"
#include "platform/settings/settings.h"
#include "platform/web/house_ad_frame.h"
#include "platform/web/house_ad_panel.h"

namespace qm {

namespace {
// Notes the plain pointer before ownership passes to network B, so that poll can still reach the
// work.
std::unique_ptr<PolledHouseAdWork> made_work(Http& http, MainQueue& main, PolledHouseAdWork*& kept) {
    auto work = std::make_unique<PolledHouseAdWork>(http, main);
    kept = work.get();
    return work;
}
}  // namespace

WebHouseAds::WebHouseAds(Services& services, Http& http, const Settings& settings)
    : a(http, *services.main_queue, HouseAdFrame::on_page(), settings.get("content_base_url")),
      b(*services.main_queue, HouseAdFrame::on_page(), HouseAdPanel::on_page(),
        made_work(http, *services.main_queue, b_work_), settings.get("content_base_url")) {
    const HouseAdLimits limits = house_ad_limits(settings);
    a.limits = limits;
    b.limits = limits;
    // Network A is described when B asks, not now.
    b.describe_a = [this] { return a.describe(); };
    services.ads_a = &a;
    services.ads_b = &b;
}

}  // namespace qm
