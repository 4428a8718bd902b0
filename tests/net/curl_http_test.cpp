/*
 * Runs the curl-backed client against a local test server, stepping it as a frame loop would.
 * get() starts a transfer, the wait calls give bytes time to come in, and pump() shows the outcome
 * and moves the time-outs on. Bytes can be taken before any pump, but done() and status() change
 * only in one, or when the client itself goes. Time-outs count the seconds passed to pump(), so
 * tests pass 0 to hold them still. The server is told per path what to send and where to stop,
 * which fixes how far a transfer can have got when it is checked.
 */
#include "platform/net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_server.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// Seconds handed to one pump. Sixty of these make up the one-second connect time-out that is
// counted out frame by frame below.
constexpr double frame = 1.0 / 60;

// Test bytes that run through all the values 0 to 250 and repeat every 251: 0, 7, 14, up to 245 at
// index 35, then 1. Because 251 is not a power of two, a buffer-sized shift shows: 16384 bytes
// further on the pattern stands 69 places along. A size of 0 gives an empty string.
std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 251);
    return data;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own server and its
// own client.
class HttpTest : public ::testing::Test {
protected:
    // Declared before the client, so the client (and its connections) goes first.
    TestServer server;
    // Default options. A test that needs short time-outs replaces this client before its first
    // get().
    std::unique_ptr<Http> http = make_curl_http({});

    // The old client is destroyed here, and a request still running on it would end with an error,
    // as the last test shows. Call this before any get().
    void use_options(HttpOptions options) { http = make_curl_http(options); }

    // The frame loop of a headless run.
    bool drive(const HttpRequest& request, int max_frames = 600) {
        // The budget is in frames: 600 of them are 10 s of frame time and, at up to 50 ms of
        // waiting each, about 30 s of real time. A pump serves the whole client, so other requests
        // move along too, and driving one that is already done costs no frame.
        int i = 0;
        while (!request.done() && i++ < max_frames) {
            http->wait_for_progress(50);
            http->pump(frame);
        }
        return request.done();
    }

    // Frames that give no time to the time-outs, until `condition` holds.
    bool pump_until(const std::function<bool()>& condition, int max_frames = 200) {
        // The condition is tested before the first pump and once more on return, so it can be
        // called again after it has held. A condition with side effects must bear that.
        for (int i = 0; i < max_frames && !condition(); ++i) {
            http->wait_for_progress(50);
            // A pump of zero seconds still shows progress and outcomes but adds nothing to the
            // time-outs.
            http->pump(0);
        }
        return condition();
    }
};

TEST_F(HttpTest, ABodyArrivesAsBytesAndAsText) {
    // The length of 4 keeps the zero byte and what follows it; read as a C string the literal
    // would end after the "a". The zero and the 0xff show that the body is not treated as text on
    // its way.
    const std::string binary = std::string("a\0b\xff", 4) + pattern(200000);
    server.serve("/hello", "hello world", "text/plain");
    server.serve("/binary", binary);
    auto hello = http->get(server.url("/hello"));
    auto bytes = http->get(server.url("/binary"));
    ASSERT_TRUE(drive(*hello));
    ASSERT_TRUE(drive(*bytes));

    EXPECT_EQ(hello->error(), "");
    EXPECT_EQ(hello->status(), 200);
    EXPECT_EQ(hello->text(), "hello world");
    EXPECT_EQ(hello->url(), server.url("/hello"));
    EXPECT_EQ(bytes->error(), "");
    EXPECT_EQ(bytes->body(), std::vector<std::uint8_t>(binary.begin(), binary.end()));

    const auto taken = bytes->take_body();
    EXPECT_EQ(taken.size(), binary.size());
    EXPECT_TRUE(bytes->body().empty()) << "the body is moved out, not copied";
    // Both handles are still held here, so in_flight() goes by running transfers and not by living
    // requests.
    EXPECT_FALSE(http->in_flight());
}

TEST_F(HttpTest, CompletionShowsOnlyAfterAPump) {
    server.serve("/quick", "q");
    auto request = http->get(server.url("/quick"));
    // Up to 250 ms of waiting lets the small local answer arrive before the checks, so what they
    // find unset is held back for the pump and not merely late.
    for (int i = 0; i < 5; ++i) http->wait_for_progress(50);
    EXPECT_FALSE(request->done()) << "waiting moves data, but the outcome is the pump's to show";
    EXPECT_TRUE(request->body().empty()) << "the body shows with the outcome";
    EXPECT_EQ(request->status(), 0) << "the status too is the pump's to show";
    EXPECT_TRUE(http->in_flight());
    http->pump(frame);
    EXPECT_TRUE(request->done());
    EXPECT_EQ(request->text(), "q");
}

TEST_F(HttpTest, BodiesAreReceivedWithoutAnyPumpOrWait) {
    server.serve("/body", std::string(200000, 'b'));
    auto request = http->get(server.url("/body"));
    std::vector<std::uint8_t> received;
    // Each take_body() hands out only what came since the last one, so the parts are joined in
    // order. The limit of 500 rounds of 10 ms gives the transfer about 5 s.
    for (int i = 0; i < 500 && received.size() < 200000; ++i) {
        const auto part = request->take_body();
        received.insert(received.end(), part.begin(), part.end());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(received.size(), 200000u) << "the transfer thread receives while the main thread does nothing";
    EXPECT_FALSE(request->done());
    http->pump(frame);
    EXPECT_TRUE(request->done());
    EXPECT_EQ(request->error(), "");
}

TEST_F(HttpTest, ProgressGoesFromZeroToOneWithALength) {
    // The server announces 100000 bytes and stops after 40000, so progress can be checked at
    // exactly 40000 / 100000 = 0.4.
    server.stall("/big", pattern(100000), 40000);
    auto request = http->get(server.url("/big"));
    EXPECT_EQ(request->progress(), 0.0f);

    ASSERT_TRUE(pump_until([&] { return request->progress() >= 0.4f; }));
    EXPECT_FALSE(request->done());
    EXPECT_FLOAT_EQ(request->progress(), 0.4f);

    server.release();
    float last = request->progress();
    int i = 0;
    // Written out instead of calling drive(), because progress is compared after each frame: it
    // may stand still but must not fall, the final step to 1 included.
    while (!request->done() && i++ < 600) {
        http->wait_for_progress(50);
        http->pump(frame);
        EXPECT_GE(request->progress(), last);
        last = request->progress();
    }
    ASSERT_TRUE(request->done());
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(request->body().size(), 100000u);
}

TEST_F(HttpTest, ProgressStaysZeroWithoutALengthUntilDone) {
    // Set by the test and read on the server's side while the answer is being produced, hence
    // atomic.
    std::atomic<bool> go{false};
    server.handle("/chunked", [&go](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&go](std::size_t offset, httplib::DataSink& sink) {
            // Offset 0 is the first call. Returning true has the provider called again, now at
            // offset 5, where it holds back the second part until the test lets it go or about 5 s
            // have passed.
            if (offset == 0) return sink.write("part1", 5);
            for (int i = 0; i < 500 && !go; ++i) std::this_thread::sleep_for(10ms);
            sink.write("part2", 5);
            sink.done();
            return true;
        });
    });
    auto request = http->get(server.url("/chunked"));
    std::vector<std::uint8_t> first;
    ASSERT_TRUE(pump_until([&] {
        // Taken only while still empty: pump_until() asks once more after success, and a second
        // take would replace "part1" with nothing.
        if (first.empty()) first = request->take_body();
        return !first.empty();
    }));
    EXPECT_EQ(request->progress(), 0.0f);
    go = true;
    ASSERT_TRUE(drive(*request));
    EXPECT_EQ(request->progress(), 1.0f);
    // What was taken is gone from the request, so text() holds only "part2" and the two must be
    // joined.
    EXPECT_EQ(std::string(first.begin(), first.end()) + request->text(), "part1part2");
}

TEST_F(HttpTest, AStatusOf400OrMoreIsAnErrorNamingIt) {
    struct Case {
        int status;
        const char* error;
    };
    // The error is "HTTP", the number and the reason phrase. The body sent along does not appear
    // in it.
    const Case cases[] = {{404, "HTTP 404 Not Found"}, {500, "HTTP 500 Internal Server Error"}, {403, "HTTP 403 Forbidden"}};
    for (const auto& c : cases) {
        const std::string path = "/status" + std::to_string(c.status);
        server.answer_status(path, c.status, "error page");
        auto request = http->get(server.url(path));
        ASSERT_TRUE(drive(*request)) << c.status;
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->status(), c.status);
    }
    // A status below 400 other than 200 must not count as a failure either.
    server.answer_status("/created", 201, "made");
    auto fine = http->get(server.url("/created"));
    ASSERT_TRUE(drive(*fine));
    EXPECT_EQ(fine->error(), "");
    EXPECT_EQ(fine->status(), 201);
}

TEST_F(HttpTest, RedirectsAreFollowedButOnlyToHttp) {
    server.serve("/target", "arrived");
    server.handle("/moved", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/target"));
    });
    server.handle("/to-file", [](const httplib::Request&, httplib::Response& response) {
        // The redirect leaves HTTP for a local file. The request must end with some error, and the
        // text is searched for "root:", which a passwd file commonly contains, to show that the
        // file was not read.
        response.set_redirect("file:///etc/passwd");
    });
    auto moved = http->get(server.url("/moved"));
    auto to_file = http->get(server.url("/to-file"));
    ASSERT_TRUE(drive(*moved));
    ASSERT_TRUE(drive(*to_file));
    EXPECT_EQ(moved->error(), "");
    EXPECT_EQ(moved->status(), 200);
    EXPECT_EQ(moved->text(), "arrived");
    EXPECT_NE(to_file->error(), "");
    EXPECT_EQ(to_file->text().find("root:"), std::string::npos);
}

TEST_F(HttpTest, RequestHeadersAreSentAndTheFinalResponsesHeadersRead) {
    server.handle("/cond", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("ETag", "\"abc\"");
        // Only a request that carries the validator gets the 304, so the two requests to this path
        // also show whether the header was sent.
        if (request.get_header_value("If-None-Match") == "\"abc\"") {
            response.status = 304;
            return;
        }
        response.set_content("full", "text/plain");
    });
    server.handle("/hop", [this](const httplib::Request&, httplib::Response& response) {
        // A different ETag from the one at the target, so headers carried over from the redirect
        // would be noticed.
        response.set_header("ETag", "\"of-the-redirect\"");
        response.set_redirect(server.url("/cond"));
    });
    auto plain = http->get(server.url("/cond"));
    HttpRequestOptions validators;
    // Each entry is a whole header line, name and value together.
    validators.headers = {"If-None-Match: \"abc\""};
    auto conditional = http->get(server.url("/cond"), validators);
    auto hop = http->get(server.url("/hop"));
    ASSERT_TRUE(drive(*plain));
    ASSERT_TRUE(drive(*conditional));
    ASSERT_TRUE(drive(*hop));
    EXPECT_EQ(plain->status(), 200);
    EXPECT_EQ(plain->text(), "full");
    EXPECT_EQ(plain->header("etag"), "\"abc\"") << "names in any letter case";
    // A header that was not sent reads as an empty string.
    EXPECT_EQ(plain->header("Last-Modified"), "");
    EXPECT_EQ(conditional->error(), "") << "a 304 is not an error";
    EXPECT_EQ(conditional->status(), 304);
    EXPECT_EQ(conditional->text(), "");
    EXPECT_EQ(hop->header("ETag"), "\"abc\"") << "the final response's, not the redirect's";
}

TEST_F(HttpTest, AClosedPortFailsWithATransportError) {
    // Nothing listens on this port, so no HTTP answer exists and the status stays 0 beside the
    // error.
    auto request = http->get("http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/x");
    ASSERT_TRUE(drive(*request));
    EXPECT_NE(request->error(), "");
    EXPECT_EQ(request->status(), 0);
    EXPECT_TRUE(request->body().empty());
}

TEST_F(HttpTest, AddressesThatAreNotHttpFailInALaterPump) {
    const std::string closed = std::to_string(test::closed_loopback_port());
    // The addresses with a port use a closed one, so a client that did try to connect would find
    // nobody there.
    for (const std::string& address : {std::string(""), std::string("not an address"), std::string("http://"),
                                      "127.0.0.1:" + closed + "/x", std::string("file:///etc/passwd"),
                                      "ftp://127.0.0.1:" + closed + "/", "gopher://127.0.0.1:" + closed}) {
        auto request = http->get(address);
        ASSERT_TRUE(request) << address;
        // get() hands back a request even for an address it cannot use, so callers learn of all
        // failures in one way, through a pump.
        EXPECT_FALSE(request->done()) << address << ": never at get()";
        ASSERT_TRUE(drive(*request, 10)) << address;
        EXPECT_NE(request->error(), "") << address;
        EXPECT_TRUE(request->body().empty()) << address;
    }
    EXPECT_FALSE(http->in_flight());
}

TEST_F(HttpTest, AStalledTransferFailsAfterFrameTimeNotWallTime) {
    use_options({.connect_timeout_seconds = 1.0, .stall_timeout_seconds = 1.0});
    server.stall("/stall", pattern(1000), 100);
    auto request = http->get(server.url("/stall"));
    // With the first 100 bytes in, the connection and the head are behind the transfer and the
    // stall time-out is the one that applies.
    ASSERT_TRUE(pump_until([&] { return request->progress() > 0; }));

    // Real time passes in frames that carry no time: nothing may time out.
    const auto until = std::chrono::steady_clock::now() + 1200ms;
    // 1200 ms of real time is more than the 1.0 s time-out, so a client that measured by the clock
    // would fail here.
    while (std::chrono::steady_clock::now() < until) {
        http->wait_for_progress(20);
        http->pump(0);
    }
    ASSERT_FALSE(request->done()) << request->error();

    // A quarter is exact in binary, so the sums are exact: three pumps make 0.75 and the fourth
    // makes 1.0, which already counts as a stall.
    for (int i = 0; i < 3; ++i) http->pump(0.25);
    EXPECT_FALSE(request->done()) << "0.75 s of frame time is not yet a stall";
    http->pump(0.25);
    ASSERT_TRUE(request->done());
    EXPECT_NE(request->error().find("stall"), std::string::npos) << request->error();
    EXPECT_FALSE(http->in_flight());
}

TEST_F(HttpTest, NoHeaderWithinTheConnectTimeOutFails) {
    // The stall time-out is set far off, so only the connect time-out can end this request.
    use_options({.connect_timeout_seconds = 1.0, .stall_timeout_seconds = 100});
    server.stall_before_headers("/silent", "late");
    auto request = http->get(server.url("/silent"));
    // The server has seen the request, so the connection stands. The connect time-out therefore
    // also covers the wait for the head.
    ASSERT_TRUE(pump_until([&] { return server.hits("/silent") == 1; }));
    for (int i = 0; i < 20; ++i) {
        http->wait_for_progress(20);
        http->pump(0);
    }
    // 59 frames are about 0.983 s, just short of the limit, and the sixtieth reaches it.
    for (int i = 0; i < 59; ++i) http->pump(frame);
    EXPECT_FALSE(request->done()) << request->error();
    http->pump(frame);
    ASSERT_TRUE(request->done());
    EXPECT_NE(request->error().find("connect"), std::string::npos) << request->error();
    EXPECT_EQ(request->status(), 0);
    server.release();
}

TEST_F(HttpTest, DroppingARequestMidTransferReleasesIt) {
    server.stall("/drop", pattern(100000), 1000);
    auto request = http->get(server.url("/drop"));
    ASSERT_TRUE(pump_until([&] { return request->progress() > 0; }));
    std::weak_ptr<HttpRequest> watch = request;

    // This drops the only strong reference the test holds. If the watch expires at once, the
    // client holds none of its own.
    request.reset();
    EXPECT_TRUE(watch.expired()) << "the client must not keep a request alive";
    // Checked before the pump: dropping the request alone takes it out of flight.
    EXPECT_FALSE(http->in_flight());
    http->pump(frame);
    // The server notices the closed connection in its own time, so the count is waited for.
    EXPECT_TRUE(TestServer::wait_until([&] { return server.disconnects() == 1; }))
        << "the connection of a dropped transfer is closed";
}

TEST_F(HttpTest, WaitForProgressReturnsOnceBytesCome) {
    server.serve("/quick", "q");
    auto request = http->get(server.url("/quick"));
    const auto start = std::chrono::steady_clock::now();
    http->wait_for_progress(10000);
    // Half the 10000 ms allowed, so passing means the arrival ended the wait and not its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a local answer must end the wait early";
    ASSERT_TRUE(drive(*request, 5));
    EXPECT_EQ(request->text(), "q");
}

TEST_F(HttpTest, WaitForProgressWaitsOnASilentServerAndNotWithoutTransfers) {
    auto start = std::chrono::steady_clock::now();
    http->wait_for_progress(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "nothing in flight: nothing to wait for";

    server.stall("/held", pattern(100), 10);
    auto request = http->get(server.url("/held"));
    // The first 10 bytes must be in before timing starts, as their arrival would end the wait
    // early.
    ASSERT_TRUE(pump_until([&] { return request->progress() > 0; }));
    start = std::chrono::steady_clock::now();
    http->wait_for_progress(200);
    // 150 ms instead of the full 200 leaves room for imprecise timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << "a silent transfer keeps the wait to its bound";
    server.release();
    ASSERT_TRUE(drive(*request));
    EXPECT_EQ(request->error(), "");
}

// The sim's wait: one frame takes in everything the server has sent by then, however the server cuts it up
// and however slowly the machine runs, and no more than that.
TEST_F(HttpTest, AWaitUntilDrainedTakesInAllTheServerSentAndReturnsWhenItStops) {
    // Four MiB in 64 pieces with a short pause after each: never quiet for the wait's 40 ms.
    const std::string streamed = pattern(4 << 20);
    server.handle("/pieces", [&streamed](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(streamed.size(), "application/octet-stream",
                                 [&streamed](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(5ms);
                                     // The library asks again with a higher offset until the
                                     // announced size is reached. 64 pieces of 64 KiB make the 4
                                     // MiB, and 64 pauses of 5 ms make the answer last at least
                                     // 320 ms.
                                     const std::size_t piece = std::min<std::size_t>(length, 64 * 1024);
                                     return sink.write(streamed.data() + offset, piece);
                                 });
    });
    server.stall("/part", pattern(100000), 30000);
    server.stall_before_headers("/silent", "late");
    const struct {
        const char* path;
        bool done;            // after one wait and one pump
        std::size_t bytes;    // the body so far (all of it once done)
    } cases[] = {
        {"/pieces", true, streamed.size()},
        {"/part", false, 30000},  // exactly what the server sent, then the wait ends
        {"/silent", false, 0},    // nothing sent: nothing waited for beyond the quiet spell
    };
    for (const auto& c : cases) {
        auto request = http->get(server.url(c.path));
        const auto start = std::chrono::steady_clock::now();
        // A gap of 5 ms must not end this wait, while the silence after the 30000 bytes must. The
        // check allows 10 s, half the second figure given here, so running into that limit would
        // fail.
        http->wait_until_drained(40, 20000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.path << ": the wait ends when the server stops";
        http->pump(frame);
        EXPECT_EQ(request->done(), c.done) << c.path << " " << request->error();
        EXPECT_EQ(request->error(), "") << c.path;
        // An unfinished request shows no body yet, so its bytes are counted by taking them.
        EXPECT_EQ(c.done ? request->body().size() : request->take_body().size(), c.bytes) << c.path;
    }
    server.release();
}

TEST_F(HttpTest, ManyTransfersAtOnceKeepTheirOwnBodies) {
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 8; ++i) {
        const std::string path = "/file" + std::to_string(i);
        // The number in front and the differing lengths, from 0 to 140000 pattern bytes, tell the
        // bodies apart, so a mix-up between transfers shows.
        server.serve(path, "body " + std::to_string(i) + pattern(static_cast<std::size_t>(i) * 20000));
        requests.push_back(http->get(server.url(path)));
    }
    for (int frames = 0; frames < 600 && http->in_flight(); ++frames) {
        http->wait_for_progress(50);
        http->pump(frame);
    }
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(requests[i]->done()) << i;
        EXPECT_EQ(requests[i]->error(), "");
        EXPECT_EQ(requests[i]->text(), "body " + std::to_string(i) + pattern(static_cast<std::size_t>(i) * 20000));
    }
}

TEST_F(HttpTest, ARequestOutlivingItsClientEndsWithAnError) {
    server.stall("/long", pattern(1000), 10);
    auto request = http->get(server.url("/long"));
    ASSERT_TRUE(pump_until([&] { return request->progress() > 0; }));
    // No pump can follow, so the client's end must itself finish the request. The handle stays
    // valid because the test owns it.
    http.reset();
    EXPECT_TRUE(request->done());
    EXPECT_NE(request->error(), "");
    server.release();
}

}  // namespace
}  // namespace qm
