// Push across machines: two nginx with nchan (packaging/nginx/quillmoor-push.conf) over one Redis, all the
// test's own processes. The desktop hub's push stream, subscribed through one nginx, gets what is published
// through the other; one nginx restarted between two messages loses neither (the stream comes back with
// Last-Event-ID); nothing is published without the secret.
#include <gtest/gtest.h>

#include <glib.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "hosting/nginx_server.h"
#include "hosting/redis_server.h"
#include "support/push_wait.h"
#include "platform/desktop/desktop_push.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

const std::string secret = "5f0c6d1e9a7b44c2b3e8d7a6f5e4c3b2";
const std::string app_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Runs the default main context (the push service's sources) until `condition` holds, for at most `max_ms`.
bool run_until(const std::function<bool()>& condition, int max_ms = 20000) {
    return test::run_main_context_until(condition, max_ms);
}

int port_of(const NginxServer& nginx) { return std::stoi(nginx.base().substr(nginx.base().rfind(':') + 1)); }

struct Published {
    int status = 0;
    int subscribers = -1;
    std::string id;  // the message's id, as the stream will name it
};

Published publish(const NginxServer& nginx, const std::string& text, const std::string& authorization,
                  const std::string& method = "POST") {
    httplib::Client client("127.0.0.1", port_of(nginx));
    client.set_read_timeout(10, 0);
    httplib::Headers headers = {{"Accept", "application/json"}};
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    httplib::Result answer = method == "POST" ? client.Post("/push/" + app_id, headers, text, "text/plain")
                             : method == "GET" ? client.Get("/push/" + app_id, headers)
                                               : client.Delete("/push/" + app_id, headers);
    Published out;
    if (!answer) return out;
    out.status = answer->status;
    auto doc = nlohmann::json::parse(answer->body, nullptr, false);
    if (doc.is_object()) {
        out.subscribers = doc.value("subscribers", -1);
        out.id = doc.value("last_message_id", "");
    }
    return out;
}

class PushRelay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(QM_NCHAN_MODULE).empty() || std::string(QM_REDIS_SERVER).empty())
            GTEST_SKIP() << "nginx's nchan module or redis-server is not installed (scripts/setup installs both)";
        redis = std::make_unique<RedisServer>(QM_REDIS_SERVER);
        ASSERT_TRUE(redis->up()) << redis->log();
        // As the admin keeps it: a map entry in a file of its own, readable by whoever runs nginx.
        write_file(dir / "push-secret.map", "default \"" + secret + "\";\n");
        for (auto* nginx : {&a, &b}) {
            *nginx = std::make_unique<NginxServer>(
                dir.path(), NginxConfig{"tests/hosting/nginx-push.conf.in",
                                        {{"@NCHAN_MODULE@", QM_NCHAN_MODULE},
                                         {"@REDIS_PORT@", std::to_string(redis->port())},
                                         {"@SECRET_MAP@", dir / "push-secret.map"}}});
            ASSERT_TRUE((*nginx)->up()) << (*nginx)->errors();
        }
    }

    TempDir dir;
    std::unique_ptr<RedisServer> redis;
    std::unique_ptr<NginxServer> a, b;
};

TEST_F(PushRelay, PublishingNeedsTheSecret) {
    struct Case {
        const char* what;
        std::string method, authorization;
        int status;
    } cases[] = {
        {"no Authorization", "POST", "", 403},
        {"a wrong secret", "POST", "Bearer " + secret + "x", 403},
        {"the secret alone", "POST", secret, 403},
        {"another scheme", "POST", "Basic " + secret, 403},
        {"an empty bearer", "POST", "Bearer ", 403},
        {"the channel's state", "GET", "Bearer " + secret, 405},
        {"deleting the channel", "DELETE", "Bearer " + secret, 405},
        {"deleting it without the secret", "DELETE", "", 403},
    };
    for (const Case& c : cases) EXPECT_EQ(publish(*a, "not yours", c.authorization, c.method).status, c.status) << c.what;
    const Published ok = publish(*a, "yours", "Bearer " + secret);
    EXPECT_TRUE(ok.status == 201 || ok.status == 202) << ok.status;
    EXPECT_FALSE(ok.id.empty());
}

TEST_F(PushRelay, AHubSubscribedThroughOneNginxGetsWhatAnotherTookAndMissesNothingAcrossARestart) {
    NoNotifications permissions;
    DesktopPushOptions options;
    options.server_base = b->base();
    options.first_retry_seconds = 0.1;
    options.max_retry_seconds = 0.2;
    DesktopPush push(permissions, options);
    push.initialize(app_id);
    ASSERT_TRUE(run_until([&] { return push.streaming(); })) << b->errors();

    // A fresh stream gets what is published from then on: "one" is sent again until a's answer counts the
    // stream that b opened (Redis holds the count for every nginx).
    const std::string bearer = "Bearer " + secret;
    Published one;
    for (int i = 0; i < 200 && one.subscribers < 1; ++i) {
        if (i > 0) run_until([] { return false; }, 50);
        one = publish(*a, "one", bearer);
    }
    ASSERT_GE(one.subscribers, 1) << one.status << "\n" << a->errors() << b->errors();
    ASSERT_TRUE(run_until([&] { return push.last_event_id() == one.id; })) << b->errors();
    const int before = push.messages_received();

    // b goes away and comes back on its port; meanwhile a takes a message that no stream is open for.
    const int opened = push.connections_opened();
    b->stop();
    ASSERT_TRUE(run_until([&] { return !push.streaming(); }));
    const Published two = publish(*a, "two", bearer);
    ASSERT_TRUE(two.status == 201 || two.status == 202) << two.status << a->errors();
    EXPECT_EQ(two.subscribers, 0);
    ASSERT_TRUE(run_until([&] { return push.connections_opened() > opened; }));
    ASSERT_TRUE(b->start()) << b->errors();
    ASSERT_TRUE(run_until([&] { return push.last_event_id() == two.id; }))
        << "the stream resumed after the last message it had\n" << b->errors();
    EXPECT_EQ(push.messages_received(), before + 1);

    const Published three = publish(*a, "three", bearer);
    ASSERT_TRUE(run_until([&] { return push.last_event_id() == three.id; })) << b->errors();
    // Nothing of what came before arrived a second time.
    run_until([] { return false; }, 300);
    EXPECT_EQ(push.messages_received(), before + 2);
}

}  // namespace
}  // namespace qm::test
