// Network B of the desktop runner's house ads. Like a real SDK it works on threads of its own: unit
// descriptions are fetched on one worker (with an HTTP client of its own) and ad events are called from
// another, so every event and callback the hub registered comes from a worker thread and the hub must bring
// it to the main thread: `run_on_main_thread` posts an action to the main queue, run at the start of the
// next frame. Ads are shown and banners placed on the main thread, in HouseAdViews above everything else in
// the window.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/ads/ad_network_b.h"
#include "platform/core/main_thread.h"
#include "platform/core/worker.h"
#include "platform/desktop/gobject_ref.h"
#include "platform/desktop/house_ad_state_window.h"
#include "platform/desktop/house_ad_view.h"
#include "platform/ads/house_ads_a.h"
#include "platform/net/http.h"

namespace qm {

class HouseAdNetworkB : public AdNetworkB {
public:
    HouseAdLimits limits;  // set before the first load
    // `base`: the content server's address. `describe_a`, if set, adds network A's state to the inspector.
    HouseAdNetworkB(MainQueue& main, GtkOverlay* overlay, GtkWindow* parent, std::string base, HttpOptions http);
    // Stops the workers (an unfinished fetch is dropped). Ad objects the hub still holds may be let go
    // afterwards, but not used.
    ~HouseAdNetworkB() override;
    HouseAdNetworkB(const HouseAdNetworkB&) = delete;
    HouseAdNetworkB& operator=(const HouseAdNetworkB&) = delete;

    void set_ios_app_pause_on_background(bool pause) override;
    void set_request_configuration(const RequestConfigurationB& configuration) override;
    void initialize(std::function<void(const InitializationStatusB&)> completed) override;
    void run_on_main_thread(std::function<void()> action) override;
    std::shared_ptr<RewardedAdB> create_rewarded_ad(const std::string& unit) override;
    void load_rewarded_interstitial(const std::string& unit, const AdRequestB& request,
                                    RewardedInterstitialLoadCallback callback) override;
    std::shared_ptr<BannerViewB> create_banner_view(const std::string& unit, AdSizeB size,
                                                    AdPositionB position) override;
    void open_ad_inspector(std::function<void(std::optional<AdErrorB>)> closed) override;

    std::string describe() const;
    std::function<std::string()> describe_a;
    // The full-window ad on screen, or null (tests and pictures).
    HouseAdView* screen() const { return screen_.get(); }
    GtkWindow* inspector() const { return inspector_ ? inspector_->window() : nullptr; }
    std::string inspector_text() const { return inspector_ ? inspector_->shown_text() : ""; }
    // The banners on screen, and the newest of them (null when none).
    std::size_t banner_count() const { return banners_.size(); }
    HouseAdView* newest_banner() const { return banners_.empty() ? nullptr : banners_.rbegin()->second.view.get(); }

    // Worker side, for the ad objects: an event to call, a load to run.
    void post(std::function<void()> task);
    void post_load(Worker::Task task);
    // Fetches `unit`'s page, on the loads worker: empty and `error` set when there is none (or when the
    // network is going: `stop`).
    std::string fetch_page(const std::string& unit, AdErrorB& error, std::stop_token stop);
    // Puts a full-window ad on screen (main thread); its events run on the events worker.
    bool show_page(const std::string& page, HouseAdView::Events worker_events);
    void note(const std::string& what, bool error);

private:
    class Rewarded;
    class Interstitial;
    class Banner;
    // A request on the loads worker, waited for; null when the network stops meanwhile.
    std::shared_ptr<HttpRequest> get_and_wait(const std::string& address, std::stop_token stop);
    // What a load kept of an ad's page: its address (the icon as a data address) and its document.
    struct Creative {
        std::string address;
        std::string html;
    };
    static constexpr std::size_t max_kept = 16;

    MainQueue::Sender main_;
    GWeak<GtkOverlay> overlay_;
    GtkWindow* parent_;
    const std::string base_;

    mutable std::mutex mutex_;  // guards what the threads share below
    std::string last_error_, last_event_;
    std::string request_configuration_;
    std::vector<std::weak_ptr<Interstitial>> interstitials_;
    std::atomic<bool> initialized_{false};
    std::map<std::string, Creative> kept_;  // by the page's address

    // Main thread only.
    std::unique_ptr<HouseAdView> screen_;
    struct BannerOnScreen {
        std::string unit;
        std::unique_ptr<HouseAdView> view;
    };
    std::map<int, BannerOnScreen> banners_;
    std::vector<std::weak_ptr<Rewarded>> rewarded_;
    int next_banner_ = 1;
    std::unique_ptr<HouseAdStateWindow> inspector_;

    // Last, so that they are joined before anything above goes. Two, so that an event (a reward, say) never
    // waits behind a fetch from a slow server.
    std::unique_ptr<Http> loads_http_;  // the loads worker's own: the hub's belongs to the main thread
    Worker events_{"ads-b-events"};
    Worker loads_{"ads-b-loads"};
};

}  // namespace qm
