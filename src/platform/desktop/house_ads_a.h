// Network A of the desktop runner's house ads: initialization, placement loads and shows against the content
// server's /ads/a/ routes, over the hub's own HTTP layer (never blocking a frame). A shown placement is a
// full-window HouseAdView; the banner a 320x50 one. Every notification reaches its listener in the world's
// event step, as `poll` runs.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ads/ad_network_a.h"
#include "platform/desktop/house_ad_view.h"
#include "platform/net/http.h"

namespace qm {

class HouseAdNetworkA : public AdNetworkA {
public:
    // `base`: the content server's address ("http://127.0.0.1:8765").
    HouseAdNetworkA(Http& http, GtkOverlay* overlay, std::string base);
    ~HouseAdNetworkA() override;

    bool is_initialized() const override { return initialized_; }
    void initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) override;
    void load(const std::string& placement, LoadListenerA* listener) override;
    void show(const std::string& placement, ShowListenerA* listener) override;
    void banner_show(const std::string& placement, const BannerOptionsA& options) override;
    void banner_set_position(BannerPositionA position) override;
    void banner_hide(bool destroy) override;
    void forget(const void* listener) override { forgotten_.insert(listener); }

    // The world's event step: finished requests and what the ad views reported.
    void poll();
    // For the ad inspector.
    std::string describe() const;
    // The ad on screen, or null (for tests and pictures).
    HouseAdView* screen() const { return screen_.get(); }

private:
    struct Pending {
        std::shared_ptr<HttpRequest> request;
        std::function<void(HttpRequest&)> done;
    };
    void fetch(const std::string& address, std::function<void(HttpRequest&)> done);
    void later(std::function<void()> event) { events_.push_back(std::move(event)); }
    bool listening(const void* listener) const { return listener && !forgotten_.count(listener); }
    void note_error(const std::string& what, const HttpRequest& request);

    Http& http_;
    GWeakRef overlay_;
    std::string base_;
    std::string game_id_;
    bool initialized_ = false;
    bool initializing_ = false;
    std::string last_error_;
    // What a load keeps of an ad, so that it plays with the server gone, as an SDK's cached ad does: the
    // page's address (its query carries the creative's texts, the icon as a data address) and its document.
    struct Creative {
        std::string address;
        std::string html;
    };
    void keep_creative(const std::string& placement, const std::string& page, LoadListenerA* listener);
    std::map<std::string, Creative> loaded_;  // placement -> its ad
    std::vector<Pending> requests_;
    std::vector<std::function<void()>> events_;
    std::set<const void*> forgotten_;
    std::unique_ptr<HouseAdView> screen_;
    std::unique_ptr<HouseAdView> banner_;
    bool banner_wanted_ = false;
};

// The part of a placement's or unit's description the ads need: the page, or empty when it is unusable.
std::string house_ad_page(const std::string& description);
// The creative's icon address in a page's query ("icon"), or empty; and the page with that icon given as a
// data address of `bytes` instead (unchanged when there are none), so that the ad shows it with no server.
std::string house_ad_icon(const std::string& page);
std::string with_icon_data(const std::string& page, const std::string& bytes);

}  // namespace qm
