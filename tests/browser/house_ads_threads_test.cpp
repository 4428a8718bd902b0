// Network B of the house ads off screen: its workers against a local server, with no window. What matters is
// that an ad object the hub lets go while a fetch for it waits is never read again by that fetch (the
// sanitizer builds see a read of freed memory), and that what the fetch brings back is not put on screen.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/main_thread.h"
#include "platform/desktop/desktop_house_ad_network_b.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

TEST(HouseAdsThreads, ABannerLetGoOrDestroyedWhileItsFetchWaitsIsNeitherReadNorShown) {
    TestServer server;
    // A loaded ad keeps its page, so the page is served too.
    server.serve("/banner.html", "<html></html>", "text/html");
    server.stall_before_headers("/ads/b/unit", R"({"page":")" + server.url("/banner.html") + R"("})");
    MainQueue main;
    DesktopHouseAdNetworkB network(main, nullptr, nullptr, server.url(""), HttpOptions{});

    // The hub's RequestBanner lets the previous view go; Hide_Banner_Ad destroys it first.
    auto replaced = network.create_banner_view("qm-unit/banner-replaced", AdSizeB::banner_320x50, AdPositionB::top_left);
    auto hidden = network.create_banner_view("qm-unit/banner-hidden", AdSizeB::banner_320x50, AdPositionB::top_left);
    replaced->load({});
    hidden->load({});
    ASSERT_TRUE(TestServer::wait_until([&] { return server.hits("/ads/b/unit") == 1; }));
    replaced.reset();
    hidden->destroy();
    hidden.reset();
    server.release();

    // Both fetches end and note their unit by name, from the copy they took.
    ASSERT_TRUE(TestServer::wait_until([&] {
        main.drain();
        return server.hits("/ads/b/unit") == 2 &&
               network.describe().find("last load: loaded qm-unit/banner-hidden") != std::string::npos;
    }));
    main.drain();
    EXPECT_EQ(network.banner_count(), 0u);
}

}  // namespace
}  // namespace qm::test
