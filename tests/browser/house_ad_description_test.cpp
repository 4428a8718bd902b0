// What the house networks take from the server: a description past its cap, one that is not what the network
// expects, and a creative past its cap are failed loads that name the placement or unit, each with one
// warning line; a good description still loads. Both networks, against a local server (no window needed);
// network B both on its desktop workers and with its work on the main thread, as in the browser.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_thread.h"
#include "platform/ads/house_ads_a.h"
#include "platform/desktop/desktop_house_ad_network_b.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Keeps each callback as one line of text, such as "loaded P" or "failed P: " plus the message, so
// a test can check both how many outcomes came and what they said. The error code is dropped.
struct Loads : LoadListenerA {
    std::vector<std::string> outcomes;
    void OnAdsAdLoaded(const std::string& placement) override { outcomes.push_back("loaded " + placement); }
    void OnAdsFailedToLoad(const std::string& placement, AdError, const std::string& message) override {
        outcomes.push_back("failed " + placement + ": " + message);
    }
};

// Collects warning lines for as long as it lives and puts the earlier sink back when it goes. The
// sink holds this object's address, so it must stay where it was built. Lines of other levels are
// dropped, not passed on to the earlier sink.
struct Lines {
    Lines() {
        previous = set_log_sink([this](LogLevel level, std::string_view line) {
            if (level != LogLevel::warning) return;
            // Network B's worker may log from its own thread while the test thread is in take().
            std::lock_guard lock(mutex);
            warnings.emplace_back(line);
        });
    }
    ~Lines() { set_log_sink(std::move(previous)); }
    // Empties the list as it reads it, so each network's warnings are counted apart within one
    // case.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(warnings, {});
    }
    std::mutex mutex;
    std::vector<std::string> warnings;
    LogSink previous;
};

TEST(HouseAdDescription, WhatIsTooLargeOrNotExpectedIsAFailedLoadNamingThePlacementOrUnit) {
    TestServer server;
    server.serve("/ads/a/init", "{}", "application/json");
    std::string description;  // what both networks' description routes answer
    std::mutex description_mutex;
    // Reads the text at the time of the request, so one pair of routes serves every case in turn.
    auto answer = [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(description_mutex);
        res.set_content(description, "application/json");
    };
    server.handle("/ads/a/placement", answer);
    server.handle("/ads/b/unit", answer);
    // A loaded ad keeps its page, so the page is served too.
    server.serve("/ads/pages/promo.html", "<html></html>", "text/html");
    const std::string page = server.url("/ads/pages/promo.html?name=Tidepool");

    // Small caps let short strings overrun them: 5000 spaces pass the 2000 of the description,
    // while 1500 brackets stay under it and so get as far as the parser. The 300 added x's break
    // only the creative's 200.
    HouseAdLimits limits;
    limits.max_description_bytes = 2000;
    limits.max_creative_bytes = 200;
    auto http = make_curl_http({});
    MainQueue main;
    HouseAdNetworkA a(*http, main, nullptr, server.url(""));
    DesktopHouseAdNetworkB b(main, nullptr, nullptr, server.url(""), HttpOptions{});
    auto polled_work = std::make_unique<PolledHouseAdWork>(*http, main);
    // on_main takes the pointer over below, but the loop in settle_a must still poll this work,
    // hence the reference taken before the move.
    PolledHouseAdWork& polled = *polled_work;
    HouseAdNetworkB on_main(main, nullptr, nullptr, std::move(polled_work), server.url(""));
    a.limits = limits;
    b.limits = limits;
    on_main.limits = limits;
    // Drives all the work that runs on the test's thread: network A, and network B's polled
    // variant. It gives up after 500 rounds without saying so, so callers check the result
    // themselves.
    auto settle_a = [&](auto done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            http->wait_for_progress(10);
            http->pump(0.01);
            main.drain();
            a.poll();
            polled.poll();
        }
    };
    a.initialize("game", false, nullptr);
    settle_a([&] { return a.is_initialized(); });
    ASSERT_TRUE(a.is_initialized());

    struct Case {
        const char* what;
        std::string a_description, b_description;  // for placement "P" and for unit "qm-unit/u"
        std::string reason;                         // empty: loads
    } cases[] = {
        {"good", R"({"placement":"P","page":")" + page + R"("})", R"({"unit":"qm-unit/u","page":")" + page + R"("})", ""},
        {"past the description's cap", std::string(5000, ' ') + "{}", std::string(5000, ' ') + "{}",
         "body larger than the limit of 2000 bytes"},
        {"brackets", std::string(1500, '['), std::string(1500, '['), "the description is not usable: not a JSON object"},
        {"an array", "[1]", "[1]", "the description is not usable: not a JSON object"},
        {"a key of the wrong type", R"({"placement":5,"page":")" + page + R"("})",
         R"({"unit":5,"page":")" + page + R"("})", "the description is not usable: its \"placement\" is not P"},
        {"another placement", R"({"placement":"Q","page":")" + page + R"("})",
         R"({"unit":"qm-unit/v","page":")" + page + R"("})", "is not "},
        {"no page", R"({"placement":"P"})", R"({"unit":"qm-unit/u"})", "the description is not usable: no \"page\" text"},
        {"a page that is no web address", R"({"page":"file:///etc/passwd"})", R"({"page":"javascript:1"})",
         "its \"page\" is not an http or https address"},
        {"a creative past its cap", R"({"page":")" + page + std::string(300, 'x') + R"("})",
         R"({"page":")" + page + std::string(300, 'x') + R"("})", "its creative is more than 200 bytes"},
        {"a creative of the wrong type", R"({"creative":{},"page":")" + page + R"("})",
         R"({"creative":[],"page":")" + page + R"("})", "its \"creative\" is not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines;
        // Network A, over the hub's HTTP layer.
        {
            // The lock ends with this block, before the load: the server's handler needs the same
            // mutex to answer.
            std::lock_guard lock(description_mutex);
            description = c.a_description;
        }
        Loads loads;
        a.load("P", &loads);
        settle_a([&] { return !loads.outcomes.empty(); });
        // Stops here on a wrong count, since outcomes[0] is read next.
        ASSERT_EQ(loads.outcomes.size(), 1u);
        std::vector<std::string> warnings = lines.take();
        if (c.reason.empty()) {
            EXPECT_EQ(loads.outcomes[0], "loaded P");
            EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
        } else {
            // The placement is there twice: "failed P: " is added by Loads, "load P: " is in the
            // network's own message.
            EXPECT_TRUE(loads.outcomes[0].starts_with("failed P: load P: ")) << loads.outcomes[0];
            // The longest reason has 55 characters, so the cut at 60 still compares each one
            // whole.
            EXPECT_NE(loads.outcomes[0].find(c.reason.substr(0, 60)), std::string::npos) << loads.outcomes[0];
            ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
            EXPECT_TRUE(warnings[0].starts_with("house ads: network A: load P: ")) << warnings[0];
        }

        // Network B, on its worker, then on the main thread.
        {
            std::lock_guard lock(description_mutex);
            description = c.b_description;
        }
        for (bool on_worker : {true, false}) {
            SCOPED_TRACE(on_worker ? "network B on its worker" : "network B on the main thread");
            // On the worker run the callbacks may come from another thread, so the counts are
            // atomic and the message has a mutex.
            std::atomic<int> loaded{0}, failed{0};
            std::string message;
            std::mutex message_mutex;
            auto ad = (on_worker ? static_cast<HouseAdNetworkB&>(b) : on_main).create_rewarded_ad("qm-unit/u");
            // Both callbacks are set before load(), as a worker could finish at any time after it.
            ad->OnAdLoaded = [&] { ++loaded; };
            ad->OnAdFailedToLoad = [&](const AdErrorB& e) {
                std::lock_guard lock(message_mutex);
                // Stored before the count goes up, so whoever sees failed at 1 finds the message
                // in place.
                message = e.message;
                ++failed;
            };
            ad->load({});
            // The worker gets on by itself, so waiting is enough; the main-thread variant moves
            // only while settle_a pumps and polls.
            if (on_worker)
                ASSERT_TRUE(TestServer::wait_until([&] { return loaded + failed > 0; }));
            else
                settle_a([&] { return loaded + failed > 0; });
            EXPECT_EQ(loaded + failed, 1);
            warnings = lines.take();
            if (c.reason.empty()) {
                EXPECT_EQ(loaded, 1);
                EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
            } else {
                EXPECT_EQ(failed, 1);
                std::lock_guard lock(message_mutex);
                // The wrong-key reason names the key and the expected value, so it is reworded for
                // a unit. The "another placement" case avoids this by looking only for "is not ".
                const std::string reason = c.reason == "the description is not usable: its \"placement\" is not P"
                                               ? "the description is not usable: its \"unit\" is not qm-unit/u"
                                               : c.reason;
                EXPECT_NE(message.find(reason), std::string::npos) << message;
                ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
                // Unlike network A's, this message does not carry the "load qm-unit/u: " part; the
                // log line puts it in front.
                EXPECT_EQ(warnings[0], "house ads: network B: load qm-unit/u: " + message);
            }
        }
    }
}

}  // namespace
}  // namespace qm::test
