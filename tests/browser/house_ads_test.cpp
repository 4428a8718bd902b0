// The house ads in the real window: a rewarded ad of either network played to its end unlocks the
// walkthrough, an unreachable content server leaves only the notice (and the frames running), and the visual
// check gets pictures of an ad on screen and of the notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ads/ads_manager.h"
#include "app/global.h"
#include "browser_hub.h"
#include "content_server.h"
#include "platform/fs/files.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

class HouseAdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test has to ask for a
        // display itself.
        if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
        std::filesystem::create_directories(temp_ / "data");
    }

    // The hub against a content server of its own (the test's packaged content and the project's ads).
    std::unique_ptr<BrowserHub> open_served_hub() {
        server_ = std::make_unique<ContentServer>(QM_TEST_CONTENT, temp_ / "port");
        // An ASSERT needs a function that returns void, so a server that did not come up is only
        // noted here and the hub is opened all the same.
        EXPECT_TRUE(server_->up());
        return open_hub(server_->base());
    }

    // The result of the search is dereferenced at once, so the hub's world must already hold an
    // AdsManager.
    static AdsManager& manager(BrowserHub& hub) { return *hub.world().find_component<AdsManager>(); }

    std::unique_ptr<BrowserHub> open_hub(const std::string& base) {
        return std::make_unique<BrowserHub>(HubOptions{.data_dir = temp_ / "data", .reachability = Reachability::via_local_area,
                                                       .settings = {{"remote_config_url", base + "/remote-config.json"},
                                                        {"content_base_url", base}},
                                                       .house_ads = true});
    }

    // The host menu is up and the player presses its walkthrough ad control.
    static void press_walkthrough_ad(BrowserHub& hub) {
        Global& g = hub.global();
        // The menu comes first, since the ad control is expected to be shown only once it is up. A
        // failed ASSERT in this helper leaves the helper alone; the calling test goes on to its
        // own checks.
        g.menu_btn_clicked();
        ASSERT_TRUE(BrowserHub::shown(g.walkthrough_ad_mc));
        Button* button = g.walkthrough_ad_mc->get_component<Button>();
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // Waits for the ad's close control (its countdown over), then closes it as a viewer does.
    // `pictures_at_close`: the hub's pictures drawn when the close was pressed (the close may be handled, and
    // the hub drawn again, while the click's script is still answering).
    static void watch_to_the_end(BrowserHub& hub, HouseAdScreen* screen, long* pictures_at_close = nullptr) {
        auto* ad = dynamic_cast<HouseAdView*>(screen);
        ASSERT_NE(ad, nullptr);
        ASSERT_TRUE(hub.pump_until(
            [&] {
                return hub.js_in(ad->view(), "getComputedStyle(document.getElementById('close')).display", 1000)
                           .value_or("") == "block";
            },
            15000))
            << "the countdown never ended";
        if (pictures_at_close) *pictures_at_close = hub.window().pictures_drawn();
        hub.js_in(ad->view(), "document.getElementById('close').click(); 'closed'");
    }

    void play_after_the_server_stopped(bool network_b) {
        auto hub = open_served_hub();
        HouseAds& ads = *hub->house_ads();
        AdsManager* manager = &HouseAdsTest::manager(*hub);
        // Both networks must have their rewarded ad before the server stops, whichever of them is
        // played afterwards.
        ASSERT_TRUE(hub->pump_until([&] { return ads.a.describe().find("loaded: Rewarded_Android") != std::string::npos; }));
        ASSERT_TRUE(hub->pump_until([&] { return manager->rewardedAd && manager->rewardedAd->is_loaded(); }));
        // From here on nothing can be fetched, so the page, the name and the icon checked below
        // can only come from what was loaded before.
        server_.reset();
        // Chooses the network for the next press: false plays network A's ad, true network B's. It
        // has to be set before the control is clicked.
        manager->main_RV_netb = network_b;
        press_walkthrough_ad(*hub);
        // Asks the network anew on each call, because the screen appears only some time after the
        // press.
        auto screen = [&]() -> HouseAdScreen* { return network_b ? ads.b.screen() : ads.a.screen(); };
        ASSERT_TRUE(hub->pump_until([&] { return screen() != nullptr; })) << "no ad on screen";
        auto* ad = dynamic_cast<HouseAdView*>(screen());
        ASSERT_NE(ad, nullptr);
        // naturalWidth stays 0 until an image has been decoded, so a value above 0 means that the
        // icon's data is there and not just its element.
        EXPECT_TRUE(hub->pump_until([&] {
            return hub->js_in(ad->view(), "String(document.getElementById('icon').naturalWidth > 0)", 1000)
                       .value_or("") == "true";
        })) << "the creative's icon came with the ad";
        EXPECT_NE(hub->js_in(ad->view(), "document.getElementById('name').textContent", 1000).value_or(""), "");
        watch_to_the_end(*hub, ad);
        EXPECT_TRUE(hub->pump_until([&] { return Global::walkthrough_enabled; }));
    }

    // Declared before the server so that it is destroyed after it: the server's port file lies in
    // this directory.
    TempDir temp_;
    std::unique_ptr<ContentServer> server_;
};

TEST_F(HouseAdsTest, NetworkARewardedAdPlayedToItsEndSwapsInTheWalkthroughControl) {
    auto hub = open_served_hub();
    HouseAds& ads = *hub->house_ads();
    ASSERT_TRUE(hub->pump_until([&] { return ads.a.describe().find("loaded: Rewarded_Android") != std::string::npos; }));
    press_walkthrough_ad(*hub);
    ASSERT_TRUE(hub->pump_until([&] { return hub->world().time().time_scale == 0; })) << "the ad never started";
    EXPECT_FALSE(Global::walkthrough_enabled);
    long pictures = 0;
    watch_to_the_end(*hub, ads.a.screen(), &pictures);
    Global& g = hub->global();
    ASSERT_TRUE(hub->pump_until([&] { return Global::walkthrough_enabled; }));
    EXPECT_TRUE(BrowserHub::shown(g.walkthrough_mc));
    EXPECT_FALSE(BrowserHub::shown(g.walkthrough_ad_mc));
    // The hub's drawing was left out of the window while the ad covered it: the swapped controls are drawn.
    EXPECT_TRUE(hub->pump_until([&] { return hub->window().pictures_drawn() > pictures; }))
        << "the hub's picture did not come back after the ad";
    EXPECT_EQ(hub->world().time().time_scale, 1);
    EXPECT_EQ(ads.a.screen(), nullptr) << "the ad is gone from the window";
    // The placement loads again for the next game.
    EXPECT_TRUE(hub->pump_until([&] { return ads.a.describe().find("loaded: Rewarded_Android") != std::string::npos; }));
}

TEST_F(HouseAdsTest, NetworkBEventsComeFromItsWorkerAndTheRewardLandsOnTheMainThread) {
    auto hub = open_served_hub();
    HouseAds& ads = *hub->house_ads();
    AdsManager* manager = &HouseAdsTest::manager(*hub);
    // The manager may not have created its rewarded ad yet, so the pointer is tested before the ad
    // is asked whether it is loaded.
    ASSERT_TRUE(hub->pump_until([&] { return manager->rewardedAd && manager->rewardedAd->is_loaded(); }));
    ASSERT_TRUE(hub->pump_until([&] { return manager->rewardedInterstitialAd != nullptr; }));
    manager->main_RV_netb = true;
    press_walkthrough_ad(*hub);
    // Checked without a pump in between: network B's ad has to be up by the time the click
    // returns.
    ASSERT_NE(ads.b.screen(), nullptr);
    EXPECT_EQ(ads.a.screen(), nullptr);
    watch_to_the_end(*hub, ads.b.screen());
    ASSERT_TRUE(hub->pump_until([&] { return Global::walkthrough_enabled; }));
    EXPECT_TRUE(BrowserHub::shown(hub->global().walkthrough_mc));
    // The close asked for a fresh rewarded ad, which loads in turn.
    EXPECT_TRUE(hub->pump_until([&] { return ads.b.screen() == nullptr && manager->rewardedAd->is_loaded(); }));
}

TEST_F(HouseAdsTest, WithTheServerUnreachableOnlyTheNoticePlaysAndTheFramesGoOn) {
    // A port nothing listens on: every load fails at once, as a real network's would offline.
    auto hub = open_hub("http://127.0.0.1:9");
    HouseAds& ads = *hub->house_ads();
    ASSERT_TRUE(hub->pump_until([&] { return ads.b.describe().find("last error: load") != std::string::npos; }));
    // Gives network A time as well, so that finding it not initialized says something about the
    // failed load and not just about an early look.
    hub->pump_for(300);
    EXPECT_FALSE(ads.a.is_initialized());
    // Read before the press, so the count below covers the time in which the notice plays.
    const auto frame = hub->world().time().frame;
    press_walkthrough_ad(*hub);
    GameObject* notice = hub->global().Canvas->child("Rv_Ad_Alert");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->get_component<Animation>()->playing());
    hub->pump_for(500);
    // Half a second has to bring more than 10 frames: starting from frame 200, the count must be
    // past 210.
    EXPECT_GT(hub->world().time().frame, frame + 10) << "the frames must not wait for the ad networks";
    EXPECT_EQ(ads.a.screen(), nullptr);
    EXPECT_EQ(ads.b.screen(), nullptr);
    EXPECT_FALSE(Global::walkthrough_enabled);
}

// A load keeps the whole ad: what loaded while the server was up plays, icon and all, once the server has gone.
TEST_F(HouseAdsTest, ALoadedNetworkAAdPlaysAfterItsServerStopped) { play_after_the_server_stopped(false); }
TEST_F(HouseAdsTest, ALoadedNetworkBAdPlaysAfterItsServerStopped) { play_after_the_server_stopped(true); }

TEST_F(HouseAdsTest, ABannerIs320By50AtTheTopLeftAndASecondRequestReplacesTheFirst) {
    auto hub = open_served_hub();
    HouseAds& ads = *hub->house_ads();
    AdsManager* manager = &HouseAdsTest::manager(*hub);
    // The first view goes while its page is still on its way: it must never appear.
    manager->RequestBanner();
    manager->RequestBanner();
    ASSERT_TRUE(hub->pump_until([&] { return ads.b.banner_count() == 1; }));
    // Leaves time for the first view's page to arrive late; the count is then checked again and
    // must still be 1.
    hub->pump_for(500);
    ASSERT_EQ(ads.b.banner_count(), 1u);
    GtkWidget* banner = GTK_WIDGET(ads.b.newest_banner()->view());
    graphene_rect_t bounds;
    // The bounds are measured against the window's overlay, so an origin of 0, 0 is its top left
    // corner.
    ASSERT_TRUE(gtk_widget_compute_bounds(banner, GTK_WIDGET(hub->window().overlay()), &bounds));
    EXPECT_EQ(bounds.origin.x, 0);
    EXPECT_EQ(bounds.origin.y, 0);
    EXPECT_EQ(bounds.size.width, 320);
    EXPECT_EQ(bounds.size.height, 50);
    manager->Hide_Banner_Ad();
    // No pump here either: hiding removes the banner before the call returns.
    EXPECT_EQ(ads.b.banner_count(), 0u);
}

TEST_F(HouseAdsTest, TheAdInspectorListsBothNetworks) {
    auto hub = open_served_hub();
    HouseAds& ads = *hub->house_ads();
    ASSERT_TRUE(hub->pump_until([&] { return ads.a.describe().find("loaded: Rewarded_Android") != std::string::npos; }));
    manager(*hub).OpenAdInspector();
    ASSERT_NE(ads.b.inspector(), nullptr);
    // Both of network B's loads finish on their own time; the inspector shows each as it lands.
    ASSERT_TRUE(hub->pump_until([&] {
        const std::string text = ads.b.inspector_text();
        return text.find("rewarded: qm-unit/rewarded-0001 (loaded)") != std::string::npos &&
               text.find("rewarded-interstitial: qm-unit/rewarded-interstitial-0001 (held)") != std::string::npos;
    }));
    const std::string text = ads.b.inspector_text();
    for (const char* line : {"Network A", "game id: qm-android-0001", "initialized: yes", "Network B",
                             "test devices SIMULATOR, 0123456789ABCDEF0123456789ABCDEF",
                             "rewarded-interstitial: qm-unit/rewarded-interstitial-0001 (held)", "last error: none"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
    gtk_window_close(ads.b.inspector());
    EXPECT_TRUE(hub->pump_until([&] { return ads.b.inspector() == nullptr; }));
}

// Part of the visual check (scripts/visual-check runs VisualTour.*).
TEST(VisualTour, TheHouseAdAndTheNoticeAreWrittenAsPictures) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    const char* env = std::getenv("QM_VISUAL_DIR");
    const std::string out = env && *env ? env : temp / "shots";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(temp / "data");
    auto shot = [&](BrowserHub& hub, const std::string& name, int settle_ms) {
        hub.pump_for(settle_ms);
        const std::string path = out + "/" + name + ".png";
        EXPECT_TRUE(hub.window().write_png(path)) << name;
        DiskFiles files;
        EXPECT_GT(files.length(path), 10000) << name << " looks empty";
    };
    {
        ContentServer server(QM_TEST_CONTENT, temp / "port");
        ASSERT_TRUE(server.up());
        BrowserHub hub({.data_dir = temp / "data", .reachability = Reachability::via_local_area,
                        .settings = {{"remote_config_url", server.base() + "/remote-config.json"}, {"content_base_url", server.base()}},
                        .house_ads = true});
        HouseAds& ads = *hub.house_ads();
        ASSERT_TRUE(hub.pump_until([&] { return ads.a.describe().find("loaded: Rewarded_Android") != std::string::npos; }));
        hub.global().menu_btn_clicked();
        hub.global().walkthrough_ad_mc->get_component<Button>()->click();
        ASSERT_TRUE(hub.pump_until([&] { return hub.world().time().time_scale == 0; }));
        shot(hub, "13-house-ad", 1500);  // the icon in, the countdown running
    }
    {
        BrowserHub hub({.data_dir = temp / "data", .reachability = Reachability::via_local_area,
                        .settings = {{"remote_config_url", "http://127.0.0.1:9/remote-config.json"}, {"content_base_url", "http://127.0.0.1:9"}},
                        .house_ads = true});
        ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Levels); }));
        hub.pump_for(3000);  // the offline notice of the start has faded
        hub.global().menu_btn_clicked();
        hub.global().walkthrough_ad_mc->get_component<Button>()->click();
        shot(hub, "14-no-video-notice", 600);
        GameObject* notice = hub.global().Canvas->child("Rv_Ad_Alert");
        EXPECT_TRUE(notice && notice->get_component<Animation>()->playing()) << "the picture shows the notice";
    }
}

}  // namespace
}  // namespace qm::test
