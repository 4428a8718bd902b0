// Network A of the runners' house ads (the desktop's and the browser's): initialization, placement loads and
// shows against the content server's /ads/a/ routes, over the hub's own HTTP layer (never blocking a frame).
// A shown placement is a full-window HouseAdScreen of the runner's; the banner a 320x50 one. Answers are taken in the world's event step (`poll`);
// every notification reaches its listener on the main thread through the main queue, at the start of a later
// frame, never from inside a screen's callback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/ad_network_a.h"
#include "platform/ads/house_ad_screen.h"
#include "platform/ads/listener_tokens.h"
#include "platform/core/main_thread.h"
#include "platform/net/http.h"

namespace qm {

// What the house networks take from the server: a description (a small JSON object) and the creative it
// names (the page's address, the creative's texts in its query).
struct HouseAdLimits {
    std::uint64_t max_description_bytes = 16 * 1024;
    std::size_t max_creative_bytes = 4 * 1024;
};

class Settings;
// The limits a runner's settings give ("max_ad_description_bytes", "max_ad_creative_bytes").
HouseAdLimits house_ad_limits(const Settings& settings);

class HouseAdNetworkA : public AdNetworkA {
public:
    HouseAdLimits limits;  // set before the first load

    // `base`: the content server's address ("http://127.0.0.1:8765").
    HouseAdNetworkA(Http& http, MainQueue& main, HouseAdScreens screens, std::string base);
    ~HouseAdNetworkA() override;

    bool is_initialized() const override { return initialized_; }
    void initialize(const std::string& game_id, bool test_mode, InitializationListenerA* listener) override;
    void load(const std::string& placement, LoadListenerA* listener) override;
    void show(const std::string& placement, ShowListenerA* listener) override;
    void banner_show(const std::string& placement, const BannerOptionsA& options) override;
    void banner_set_position(BannerPositionA position) override;
    void banner_hide(bool destroy) override;
    void forget(const void* listener) override { listeners_.forget(listener); }

    // The world's event step: finished requests.
    void poll();
    // For the ad inspector.
    std::string describe() const;
    // The ad on screen, or null (for tests and pictures).
    HouseAdScreen* screen() const { return screen_.get(); }

private:
    struct Pending {
        std::shared_ptr<HttpRequest> request;
        std::function<void(HttpRequest&)> done;
    };
    void fetch(const std::string& address, std::function<void(HttpRequest&)> done);
    // Runs `event` on the main thread at the start of the next frame.
    void later(std::function<void()> event) { main_.post(std::move(event)); }
    void note_error(const std::string& what, const HttpRequest& request);

    Http& http_;
    MainQueue::Sender main_;
    HouseAdScreens screens_;
    std::string base_;
    std::string game_id_;
    bool initialized_ = false;
    bool initializing_ = false;
    std::string last_error_;
    // What a load keeps of an ad, so that a show needs nothing more from the server (it plays with the server
    // gone): the page's address (its query carries the creative's texts, the icon as a data address) and its document.
    struct Creative {
        std::string address;
        std::string html;
    };
    void keep_creative(const std::string& placement, const std::string& page, ListenerTokens::Held<LoadListenerA> held);
    std::map<std::string, Creative> loaded_;  // placement -> its ad
    std::vector<Pending> requests_;
    ListenerTokens listeners_;
    std::unique_ptr<HouseAdScreen> screen_;
    std::unique_ptr<HouseAdScreen> banner_;
    bool banner_wanted_ = false;
};

// The part of a placement's or unit's description the ads need: the page, or empty (and why) when it is not
// what the network expects: a JSON object whose `key` ("placement" or "unit"), where given, is `id`, and
// whose "page" is an http(s) address within the creative's cap.
std::string house_ad_page(const std::string& description, const char* key, const std::string& id,
                          const HouseAdLimits& limits, std::string* why = nullptr);
// Whether a description request that failed got an answer of the server (an unusable or oversized
// description, not a refusal or an unreachable server): such a failure gets a warning line.
bool house_ad_bad_answer(const HttpRequest& request);
// The creative's icon address in a page's query ("icon"), or empty; and the page with that icon given as a
// data address of `bytes` instead (unchanged when there are none), so that the ad shows it with no server.
std::string house_ad_icon(const std::string& page);
std::string with_icon_data(const std::string& page, const std::string& bytes);

}  // namespace qm
