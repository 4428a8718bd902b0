// The content server's push channel read through the hub's own HTTP layer, as the desktop push service reads
// it: a message reaches every open stream of its app id and no other, in one event whatever its lines, and
// an idle stream stays open past the HTTP stall time-out on the server's keep-alives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "browser/content_server.h"
#include "platform/net/http.h"
#include "platform/push/event_stream.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

struct Listener {
    std::shared_ptr<HttpRequest> request;
    EventStreamParser parser;
    std::vector<std::string> messages;
    bool open = false;
    bool heard = false;  // bytes came; the status shows at a pump, which may come after the first of them
    void read() {
        auto bytes = request->take_body();
        heard = heard || !bytes.empty();
        if (heard && request->status() == 200) open = true;
        for (auto& e : parser.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            messages.push_back(e.data);
    }
};

int send(const ContentServer& server, const std::string& secret_file, const std::string& app_id,
         const std::string& text, std::string& out) {
    std::string cmd = std::string("'") + QM_CONTENT_SERVER + "' push --server " + server.base() + " --secret-file '" +
                      secret_file + "' --app-id '" + app_id + "' '" + text + "' 2>&1";
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PushChannel, AMessageReachesEveryStreamOfItsAppAndStaysOneEvent) {
    TempDir temp;
    const std::string secret = write_push_secret(temp.path());
    ContentServer server(temp.path(), temp / "port", {"--secret-file", secret});
    ASSERT_TRUE(server.up());
    HttpOptions options;
    options.stall_timeout_seconds = 6;  // above the server's 5 s keep-alive, below the idle wait below
    auto http = make_curl_http(options);
    Listener a1, a2, b;
    a1.request = http->get(server.base() + "/push/app-a/events");
    a2.request = http->get(server.base() + "/push/app-a/events");
    b.request = http->get(server.base() + "/push/app-b/events");
    auto pump_for = [&](double seconds, const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            http->wait_for_progress(20);
            http->pump(1.0 / 60);
            for (Listener* l : {&a1, &a2, &b}) l->read();
            if (done && done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return false;
    };
    // Bounds for a loaded machine (the thread sanitizer build runs this too); the usual time is well under 1 s.
    ASSERT_TRUE(pump_for(15, [&] { return a1.open && a2.open && b.open; }));

    std::string out;
    EXPECT_EQ(send(server, secret, "app-a", "line one\nline two", out), 0);
    EXPECT_EQ(out, "delivered to 2 streams\n");
    ASSERT_TRUE(pump_for(15, [&] { return a1.messages.size() == 1 && a2.messages.size() == 1; }));
    EXPECT_EQ(a1.messages, std::vector<std::string>{"line one\nline two"});
    EXPECT_EQ(a2.messages, a1.messages);

    struct Refused {
        const char* app_id;
        std::string text;
        int status;
        const char* says;
    } refused[] = {
        {"bad/id", "hello", 2, "is not an app id"},
        {"app-a", std::string(5000, 'x'), 1, "the server refused the message: 400"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(send(server, secret, r.app_id, r.text, out), r.status) << r.app_id;
        EXPECT_NE(out.find(r.says), std::string::npos) << out;
    }

    // Idle for longer than the stall time-out: the keep-alives hold every stream open.
    pump_for(8, {});
    for (Listener* l : {&a1, &a2, &b}) EXPECT_FALSE(l->request->done()) << l->request->error();
    EXPECT_TRUE(b.messages.empty()) << "app-b heard nothing of app-a's message";
    EXPECT_EQ(a1.messages.size(), 1u);
}

}  // namespace
}  // namespace qm::test
