// Network B of the runners' house ads (the desktop's and the browser's). It does its work
// where its runner puts it (HouseAdWork): unit descriptions are fetched where loads run and ad events are
// called where events run; on the desktop those are worker threads of its own, so every event and callback
// the hub registered may come from another thread and the hub must bring it to the main thread:
// `run_on_main_thread` posts an action to the main queue, run at the start of the next frame. Ads are shown
// and banners placed on the main thread, on the runner's HouseAdScreens above everything else; the ad
// inspector is the runner's HouseAdInspector.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ads/ad_network_b.h"
#include "platform/ads/house_ad_screen.h"
#include "platform/ads/house_ads_a.h"
#include "platform/core/main_thread.h"
#include "platform/net/http.h"

namespace qm {

// Where network B's work runs. Its calls are made on the main thread, except `get` and `load`, which are
// made where loads run too.
class HouseAdWork {
public:
    virtual ~HouseAdWork() = default;
    // Runs `task` where loads run.
    virtual void load(std::function<void()> task) = 0;
    // From a load: fetches `address`; `done` runs where loads run with the finished request, or never once
    // the work is stopping.
    virtual void get(const std::string& address, const HttpRequestOptions& options,
                     std::function<void(HttpRequest&)> done) = 0;
    // Runs an ad event where events run.
    virtual void event(std::function<void()> task) = 0;
    // Ends the work: an unfinished load is dropped, and nothing posted runs afterwards.
    virtual void stop() = 0;
};

// The ad inspector on screen: the networks' state, refreshed while it is open.
class HouseAdInspector {
public:
    virtual ~HouseAdInspector() = default;
    virtual bool open() const = 0;
    virtual void present() = 0;
};
// Opens a runner's inspector listing `text`; `closed` runs once, when it closes (by the user or with the
// object).
using HouseAdInspectors = std::function<std::unique_ptr<HouseAdInspector>(std::function<std::string()> text,
                                                                          std::function<void()> closed)>;

class HouseAdNetworkB : public AdNetworkB {
public:
    HouseAdLimits limits;  // set before the first load
    // `base`: the content server's address. `describe_a`, if set, adds network A's state to the inspector.
    HouseAdNetworkB(MainQueue& main, HouseAdScreens screens, HouseAdInspectors inspectors,
                    std::unique_ptr<HouseAdWork> work, std::string base);
    // Stops the work (an unfinished fetch is dropped). Ad objects the hub still holds may be let go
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
    HouseAdScreen* screen() const { return screen_.get(); }
    // The inspector last opened (open or closed since), or null.
    HouseAdInspector* inspector_object() const { return inspector_.get(); }
    // The banners on screen, and the newest of them (null when none).
    std::size_t banner_count() const { return banners_.size(); }
    HouseAdScreen* newest_banner_screen() const {
        return banners_.empty() ? nullptr : banners_.rbegin()->second.view.get();
    }

    // For the ad objects: an event to call, a load to run.
    void post(std::function<void()> task) { work_->event(std::move(task)); }
    void post_load(std::function<void()> task) { work_->load(std::move(task)); }
    // Fetches `unit`'s page, from a load: `done` gets it where loads run, or empty and an error when there is
    // none (nothing at all when the network is going).
    void fetch_page(const std::string& unit, std::function<void(const std::string& page, const AdErrorB& error)> done);
    // Puts a full-window ad on screen (main thread); its events run where events run.
    bool show_page(const std::string& page, HouseAdScreen::Events worker_events);
    void note(const std::string& what, bool error);

private:
    class Rewarded;
    class Interstitial;
    class Banner;
    using PageDone = std::function<void(const std::string& page, const AdErrorB& error)>;
    void get(const std::string& address, std::function<void(HttpRequest&)> done);
    void keep_creative(const std::string& unit, const std::string& page, PageDone done);
    // What a load kept of an ad's page: its address (the icon as a data address) and its document.
    struct Creative {
        std::string address;
        std::string html;
    };
    static constexpr std::size_t max_kept = 16;

    MainQueue::Sender main_;
    HouseAdScreens screens_;
    HouseAdInspectors inspectors_;
    const std::string base_;

    mutable std::mutex mutex_;  // guards what the threads share below
    std::string last_error_, last_event_;
    std::string request_configuration_;
    std::vector<std::weak_ptr<Interstitial>> interstitials_;
    std::atomic<bool> initialized_{false};
    std::map<std::string, Creative> kept_;  // by the page's address

    // Main thread only.
    std::unique_ptr<HouseAdScreen> screen_;
    struct BannerOnScreen {
        std::string unit;
        std::unique_ptr<HouseAdScreen> view;
    };
    std::map<int, BannerOnScreen> banners_;
    std::vector<std::weak_ptr<Rewarded>> rewarded_;
    int next_banner_ = 1;
    std::unique_ptr<HouseAdInspector> inspector_;

    // Last, so that it stops before anything above goes.
    std::unique_ptr<HouseAdWork> work_;
};

// Network B's work on the main thread, for a runner without threads (the browser's): loads start at once
// over the hub's own HTTP layer and finish in `poll` (the world's event step, after the HTTP pump); events
// run from the main queue at the start of the next frame.
class PolledHouseAdWork : public HouseAdWork {
public:
    PolledHouseAdWork(Http& http, MainQueue& main) : http_(http), main_(main.sender()) {}
    void load(std::function<void()> task) override;
    void get(const std::string& address, const HttpRequestOptions& options,
             std::function<void(HttpRequest&)> done) override;
    void event(std::function<void()> task) override;
    void stop() override;
    void poll();

private:
    struct Pending {
        std::shared_ptr<HttpRequest> request;
        std::function<void(HttpRequest&)> done;
    };
    Http& http_;
    MainQueue::Sender main_;
    std::vector<Pending> requests_;
    bool stopped_ = false;
};

}  // namespace qm
