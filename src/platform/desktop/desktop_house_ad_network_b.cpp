#include "platform/desktop/desktop_house_ad_network_b.h"

#include <chrono>
#include <stop_token>

#include "platform/core/worker.h"

namespace qm {

namespace {

// Two workers, so that an event (a reward, say) never waits behind a fetch from a slow server. A load's
// requests are made and waited for on the loads worker, one after another.
class WorkerHouseAdWork : public HouseAdWork {
public:
    explicit WorkerHouseAdWork(HttpOptions http) : http_(make_curl_http(http)) {}
    ~WorkerHouseAdWork() override { stop(); }

    void load(std::function<void()> task) override {
        loads_.post([this, task = std::move(task)](std::stop_token stop) {
            stop_ = stop;
            task();
        });
    }
    void get(const std::string& address, const HttpRequestOptions& options,
             std::function<void(HttpRequest&)> done) override {
        auto request = http_->get(address, options);
        auto last = std::chrono::steady_clock::now();
        while (!request->done()) {
            if (stop_.stop_requested()) return;
            http_->wait_for_progress(50);
            auto now = std::chrono::steady_clock::now();
            http_->pump(std::chrono::duration<double>(now - last).count());
            last = now;
        }
        done(*request);
    }
    void event(std::function<void()> task) override {
        events_.post([task = std::move(task)](std::stop_token) { task(); });
    }
    void stop() override {
        events_.stop();
        loads_.stop();
    }

private:
    std::unique_ptr<Http> http_;  // the loads worker's own: the hub's belongs to the main thread
    std::stop_token stop_;        // the running load's (loads worker only)
    // Last, so that they are joined before anything above goes.
    Worker events_{"ads-b-events"};
    Worker loads_{"ads-b-loads"};
};

}  // namespace

DesktopHouseAdNetworkB::DesktopHouseAdNetworkB(MainQueue& main, GtkOverlay* overlay, GtkWindow* parent,
                                               std::string base, HttpOptions http)
    : HouseAdNetworkB(main, HouseAdView::in(overlay),
                      [parent](std::function<std::string()> text, std::function<void()> closed) {
                          return std::make_unique<HouseAdStateWindow>(parent, std::move(text), std::move(closed));
                      },
                      std::make_unique<WorkerHouseAdWork>(http), std::move(base)) {}

}  // namespace qm
