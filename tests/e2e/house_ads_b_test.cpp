// Network B's house ads with their work on the main thread, as in the browser: loads finish in the event
// step, events come through the main queue, a shown ad's screen reports reach the ad's handlers, and a
// network that goes with a load on its way drops it, reporting nothing. Against a local server, with
// screens that record what they are asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ads/house_ads_b.h"
#include "platform/core/main_thread.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Ads are driven against a local server with screens that draw nothing. A Served holds the server,
// the HTTP client, the main queue and the list of screens, and builds a network wired to them; a
// load moves forward only as frames_until turns the pump, the queue and the poll. A RecordedScreen
// joins the shared list when made and leaves it when destroyed, so the list shows which screens
// exist, and say reports to the ad as a page would. The network and its screens refer back into
// Served, so it must outlive them.
class RecordedScreen : public HouseAdScreen {
public:
    RecordedScreen(Kind kind, Events events, std::vector<RecordedScreen*>& all)
        : HouseAdScreen(std::move(events)), kind(kind), all_(all) {
        all_.push_back(this);
    }
    ~RecordedScreen() override { std::erase(all_, this); }
    void load(const std::string& page) override { loaded = page; }
    void load_kept(const std::string& html, const std::string&) override { loaded = "kept " + html; }
    void hide() override {}
    void reveal() override {}
    void say(const std::string& what) { report(what); }

    const Kind kind;
    std::string loaded;

private:
    std::vector<RecordedScreen*>& all_;
};

struct Served {
    TestServer server;
    std::unique_ptr<Http> http = make_curl_http({});
    MainQueue main;
    // Borrowed: the network owns the work, so this pointer is good only while that network lives.
    PolledHouseAdWork* work = nullptr;
    std::vector<RecordedScreen*> screens;

    Served() {
        const std::string page = server.url("/ads/pages/promo.html");
        // The unit's description gives the address of the page, which is served apart, so an ad
        // that keeps its page needs two answers from the server.
        server.serve("/ads/b/unit", R"({"unit":"qm-unit/u","page":")" + page + R"("})", "application/json");
        server.serve("/ads/pages/promo.html", "<html>promo</html>", "text/html");
    }
    std::unique_ptr<HouseAdNetworkB> network() {
        auto polled = std::make_unique<PolledHouseAdWork>(*http, main);
        // Taken before the move below, which leaves polled empty.
        work = polled.get();
        HouseAdScreens make = [this](HouseAdScreen::Kind kind, HouseAdScreen::Events events) {
            return std::make_unique<RecordedScreen>(kind, std::move(events), screens);
        };
        return std::make_unique<HouseAdNetworkB>(main, make, nullptr, std::move(polled), server.url(""));
    }
    // Frames until `done` (the HTTP pump, the main queue, then the event step, as a runner's frame runs them).
    template <class F>
    bool frames_until(F done, PolledHouseAdWork* polled) {
        // The limit of 500 turns makes a load that never arrives fail the test instead of hanging
        // it. done runs before each turn and once more for the result, which matters when it has
        // side effects.
        for (int i = 0; i < 500 && !done(); ++i) {
            http->wait_for_progress(10);
            http->pump(0.01);
            main.drain();
            if (polled) polled->poll();
        }
        return done();
    }
};

TEST(HouseAdNetworkBOnTheMainThread, ARewardedAdLoadsShowsAndPaysThroughTheEventStepAndTheMainQueue) {
    Served s;
    auto network = s.network();
    bool initialized = false;
    network->initialize([&](const InitializationStatusB&) { initialized = true; });
    EXPECT_FALSE(initialized) << "initialization completes in a later frame";
    s.main.drain();
    EXPECT_TRUE(initialized);

    std::vector<std::string> events;
    auto ad = network->create_rewarded_ad("qm-unit/u");
    ad->OnAdLoaded = [&] { events.push_back("loaded"); };
    ad->OnAdFailedToLoad = [&](const AdErrorB& e) { events.push_back("failed " + e.message); };
    ad->OnAdOpening = [&] { events.push_back("opening"); };
    ad->OnUserEarnedReward = [&](const RewardB& r) { events.push_back("reward " + r.type); };
    ad->OnAdClosed = [&] { events.push_back("closed"); };
    ad->load({});
    ASSERT_TRUE(s.frames_until([&] { return ad->is_loaded(); }, s.work));
    EXPECT_EQ(events, std::vector<std::string>{"loaded"});

    ad->show();
    ASSERT_EQ(s.screens.size(), 1u);
    EXPECT_EQ(s.screens[0]->kind, HouseAdScreen::Kind::full_window);
    EXPECT_EQ(s.screens[0]->loaded, "kept <html>promo</html>") << "a loaded ad plays from what it kept";
    EXPECT_FALSE(ad->is_loaded()) << "a shown ad is used up";
    s.screens[0]->say("started");
    // This one report brings two events, the reward and then the close; "started" brings the
    // opening.
    s.screens[0]->say("completed");
    EXPECT_EQ(events.size(), 1u) << "the screen's reports reach the ad in a later frame";
    s.main.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"loaded", "opening", "reward walkthrough", "closed"}));
    EXPECT_TRUE(s.screens.empty()) << "the screen goes once the ad has closed";
    // The description still tells of the last load after the ad has been shown and closed.
    EXPECT_NE(network->describe().find("last load: loaded qm-unit/u"), std::string::npos) << network->describe();
}

TEST(HouseAdNetworkBOnTheMainThread, ABannerLoadsByAddressAndANetworkThatGoesDropsAnUnfinishedLoad) {
    Served s;
    auto network = s.network();
    auto banner = network->create_banner_view("qm-unit/u", AdSizeB::banner_320x50, AdPositionB::top_left);
    banner->load({});
    // The count rises when the load has finished, not when the view is created, so it serves as
    // the signal to wait for.
    ASSERT_TRUE(s.frames_until([&] { return network->banner_count() == 1; }, s.work));
    ASSERT_EQ(s.screens.size(), 1u);
    EXPECT_EQ(s.screens[0]->kind, HouseAdScreen::Kind::banner);
    // A banner's screen gets the address itself, where the rewarded ad's screen got the page's
    // kept text.
    EXPECT_EQ(s.screens[0]->loaded, s.server.url("/ads/pages/promo.html"));
    banner->destroy();
    EXPECT_EQ(network->banner_count(), 0u);

    // Success and failure share one counter, because a dropped load may report neither.
    int outcomes = 0;
    auto ad = network->create_rewarded_ad("qm-unit/u");
    ad->OnAdLoaded = [&] { ++outcomes; };
    ad->OnAdFailedToLoad = [&](const AdErrorB&) { ++outcomes; };
    ad->load({});
    // No frame has run since load, so the request cannot have finished when the network goes.
    network.reset();  // the load's description is on its way
    int frames = 0;
    // The count goes up at each check, so 30 turns run and the 31st check stops the loop, giving a
    // late answer time to arrive. The work went with the network, so null is passed and nothing is
    // polled.
    s.frames_until([&] { return ++frames > 30; }, nullptr);
    EXPECT_EQ(outcomes, 0);
}

}  // namespace
}  // namespace qm::test
