// The desktop push service's stream against a local server, with no window: a reconnect names the last event
// it read, so the server can replay what came meanwhile, and a first connect names none.
#include <gtest/gtest.h>

#include <glib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/desktop_push.h"
#include "support/push_wait.h"
#include "support/test_server.h"

namespace qm {
namespace {

using test::NoNotifications;
using test::TestServer;

// Runs the default main context (the push service's sources) until `condition` holds, for at most `max_ms`.
bool run_until(const std::function<bool()>& condition, int max_ms = 10000) {
    return test::run_main_context_until(condition, max_ms);
}

TEST(DesktopPushStream, AReconnectNamesTheLastEventReadSoNothingIsMissed) {
    TestServer server;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> asked;  // Accept, Last-Event-ID of each connection
    // Each connection gets the events after the one it names, then ends, as a server going away would.
    const std::vector<std::string> events = {"id: a1\ndata: one\n\n", "id: a2\ndata: two\n\n: keep-alive\n\n",
                                             "id: a3\ndata: three\n\n"};
    server.handle("/push/app-r/events", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string last = request.get_header_value("Last-Event-ID");
        std::size_t next = 0;
        while (next < events.size() && !last.empty() && events[next].find("id: " + last + "\n") == std::string::npos)
            ++next;
        if (!last.empty()) ++next;  // what followed the named one
        {
            std::lock_guard lock(mutex);
            asked.emplace_back(request.get_header_value("Accept"), last);
        }
        response.set_content(next < events.size() ? events[next] : std::string(": nothing new\n\n"),
                             "text/event-stream");
    });
    NoNotifications permissions;
    DesktopPushOptions options;
    options.server_base = server.url("");
    options.first_retry_seconds = 0.05;
    options.max_retry_seconds = 0.05;
    DesktopPush push(permissions, options);
    push.initialize("app-r");
    ASSERT_TRUE(run_until([&] { return push.messages_received() == 3 && push.connections_opened() >= 4; }))
        << push.messages_received() << " messages, " << push.connections_opened() << " connections";
    EXPECT_EQ(push.messages_received(), 3) << "none twice";
    EXPECT_EQ(push.last_event_id(), "a3");
    std::lock_guard lock(mutex);
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"text/event-stream", ""}));
    EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"text/event-stream", "a1"}));
    EXPECT_EQ(asked[2], (std::pair<std::string, std::string>{"text/event-stream", "a2"}));
    EXPECT_EQ(asked[3], (std::pair<std::string, std::string>{"text/event-stream", "a3"}))
        << "a stream that brought no new id still resumes from the last one";
}

}  // namespace
}  // namespace qm
