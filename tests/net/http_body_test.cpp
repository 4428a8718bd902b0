// Bodies that stream into a file, bodies over their cap, and downloads continued after a dropped connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/net/body_file.h"
#include "platform/net/http.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

namespace qm {
namespace {

using test::noise;
using test::TestServer;
namespace stdfs = std::filesystem;

constexpr double frame = 1.0 / 60;

std::string pattern(std::size_t size) { return noise(size, 11); }

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// which then fails the comparison with a body.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HttpBodyTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the client first, then the directory its body files
    // are in, then the server it talks to.
    TestServer server;
    test::TempDir dir;
    std::unique_ptr<Http> http = make_curl_http({});

    bool drive(const HttpRequest& request, int max_frames = 600) {
        for (int i = 0; !request.done() && i < max_frames; ++i) {
            http->wait_for_progress(50);
            http->pump(frame);
        }
        return request.done();
    }

    // A request that ends with an error is returned like any other, because several tests want to
    // read that error. Only one that never finishes counts as a failure here.
    std::shared_ptr<HttpRequest> fetch(const std::string& path, HttpRequestOptions options) {
        auto request = http->get(server.url(path), options);
        EXPECT_TRUE(drive(*request));
        return request;
    }

    // What the last request for `path` asked: its Range and If-Range.
    std::pair<std::string, std::string> last_ask(const std::string& path) const {
        // With nothing on record this gives two empty strings, since back() on an empty list is
        // undefined.
        const auto asks = server.ranges(path);
        return asks.empty() ? std::pair<std::string, std::string>{} : asks.back();
    }
};

TEST_F(HttpBodyTest, ABodyFileGetsTheWholeBodyAndItsDigestWhileNothingIsHeldInMemory) {
    const std::string body = pattern(3 << 20);
    server.serve("/big.zip", body);
    HttpRequestOptions options;
    options.body_file = dir / "big.download";
    options.sha256 = true;
    auto request = fetch("/big.zip", options);

    EXPECT_EQ(request->error(), "");
    EXPECT_TRUE(request->body().empty());
    // EXPECT_TRUE on the comparison keeps a failure from printing both 3 MiB bodies, as EXPECT_EQ
    // would.
    EXPECT_TRUE(read_file(options.body_file) == body);
    EXPECT_EQ(request->body_sha256(), sha256_hex(body.data(), body.size()));
    EXPECT_EQ(request->progress(), 1.0f);
    // The .resume companion belongs to an unfinished download, so it must be gone once the body is
    // complete.
    EXPECT_FALSE(stdfs::exists(options.body_file + ".resume"));
}

// Whether this process has `path` open (its descriptors, as the system lists them).
bool held_open(const std::string& path) {
    // The links under /proc/self/fd hold resolved paths, so a symlink in the temporary directory's
    // path has to be resolved here too or nothing would match.
    const auto wanted = stdfs::weakly_canonical(path);
    for (const auto& fd : stdfs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may be closed while the list is being read. With an error code the call
        // then returns an empty path, which does not match, instead of throwing.
        if (stdfs::read_symlink(fd.path(), error) == wanted) return true;
    }
    return false;
}

TEST_F(HttpBodyTest, ABodyFileIsLetGoOfOnceItsRequestEndsOrIsDropped) {
    // A new request may write the same file at once: nothing of the old one may still be writing it.
    server.stall("/slow", pattern(3 << 20), 2 << 20);
    HttpRequestOptions options;
    options.body_file = dir / "slow.download";
    options.resume = true;
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "dropped" : "stalled");
        http = make_curl_http({.stall_timeout_seconds = 1});
        auto request = http->get(server.url("/slow"), options);
        for (int i = 0; i < 600 && request->progress() < 0.6f; ++i) {
            http->wait_for_progress(50);
            // No frame time passes while the data comes in, so the one-second stall limit cannot
            // strike before the file is open.
            http->pump(0);
        }
        ASSERT_GE(request->progress(), 0.6f);
        // The writer opens the file when its first piece reaches it, on a thread of its own.
        ASSERT_TRUE(TestServer::wait_until([&] { return held_open(options.body_file); }));
        if (drop) {
            request.reset();
        } else {
            // Up to 5 seconds of frame time go by, well beyond the limit of one second.
            for (int i = 0; i < 20 && !request->done(); ++i) http->pump(0.25);
            ASSERT_TRUE(request->done());
            EXPECT_NE(request->error().find("stall"), std::string::npos) << request->error();
        }
        // Checked once and without polling: the file has to be closed by the time reset() or the
        // failing pump returns, not some time later.
        EXPECT_FALSE(held_open(options.body_file));
    }
}

// A stream read as it arrives: what waits untaken never passes the bound however much the server has sent
// (the transfer stops reading meanwhile), a reader that takes nothing for longer than the stall time-out is
// not taken for a silent server, and every byte arrives once, in order.
TEST_F(HttpBodyTest, AStreamsUnreadBytesStayWithinTheirBound) {
    const std::string body = pattern(8 << 20);
    server.serve("/stream", body);
    constexpr std::uint64_t bound = 64 * 1024;
    HttpRequestOptions options;
    options.max_unread_bytes = bound;
    auto request = http->get(server.url("/stream"), options);
    for (int i = 0; i < 30 * 60; ++i) {  // 30 s of frames: past the stall time-out of 20 s
        http->wait_for_progress(5);
        http->pump(frame);
    }
    EXPECT_FALSE(request->done()) << request->error();
    std::string got;
    std::size_t largest = 0;
    for (int i = 0; i < 20000 && !request->done(); ++i) {
        const std::vector<std::uint8_t> piece = request->take_body();
        largest = std::max(largest, piece.size());
        got.append(piece.begin(), piece.end());
        http->wait_for_progress(50);
        http->pump(frame);
    }
    ASSERT_TRUE(request->done()) << got.size() << " of " << body.size() << " bytes";
    EXPECT_EQ(request->error(), "");
    const std::vector<std::uint8_t> rest = request->take_body();
    largest = std::max(largest, rest.size());
    got.append(rest.begin(), rest.end());
    EXPECT_LE(largest, bound);
    EXPECT_TRUE(got == body) << got.size() << " of " << body.size() << " bytes";
}

TEST_F(HttpBodyTest, ABodyOverItsCapIsRefusedWhateverTheHeadersSay) {
    server.serve("/announced", pattern(5000));
    // No length announced: only the bytes themselves can tell.
    server.handle("/endless", [](const httplib::Request&, httplib::Response& response) {
        // The provider never calls done(), so the body has no end of its own and the client has to
        // break it off.
        response.set_chunked_content_provider("application/zip", [](std::size_t, httplib::DataSink& sink) {
            static const std::string piece(1000, 'z');
            return sink.write(piece.data(), piece.size());
        });
    });
    struct Case {
        const char* what;
        std::string path;
        bool to_file;
        std::uint64_t client_cap;  // the client's own default
        std::uint64_t request_cap;
    } cases[] = {
        {"announced beyond the cap, in memory", "/announced", false, 0, 4999},
        {"announced beyond the cap, to a file", "/announced", true, 0, 4999},
        {"an endless chunked body, in memory", "/endless", false, 0, 64 * 1024},
        {"an endless chunked body, to a file", "/endless", true, 0, 64 * 1024},
        {"the client's cap for a request that names none", "/endless", false, 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpOptions client;
        // A 0 is not passed on, so the client keeps its own default in the cases that test the
        // request's cap.
        if (c.client_cap) client.max_body_bytes = c.client_cap;
        http = make_curl_http(client);
        HttpRequestOptions options;
        options.max_body_bytes = c.request_cap;
        if (c.to_file) options.body_file = dir / "capped.download";
        auto request = fetch(c.path, options);

        // The request's cap wins over the client's, and the error message must name the one that
        // applied.
        const std::uint64_t cap = c.request_cap ? c.request_cap : c.client_cap;
        EXPECT_EQ(request->error(), "body larger than the limit of " + std::to_string(cap) + " bytes");
        EXPECT_TRUE(request->body().empty());
        if (c.to_file) {
            EXPECT_FALSE(stdfs::exists(options.body_file)) << "nothing of it is kept";
        }
    }
    // Exactly at the cap is fine.
    HttpRequestOptions options;
    // The body is exactly 5000 bytes: refused above at 4999, accepted here at 5000, so the limit
    // itself is still allowed. The client is the one from the last case with its cap of 20000, but
    // the request's own cap counts.
    options.max_body_bytes = 5000;
    EXPECT_EQ(fetch("/announced", options)->error(), "");
}

TEST_F(HttpBodyTest, ADroppedDownloadContinuesWithARangeRequestAtTheSameAddress) {
    const std::string body = pattern(400000);
    struct Case {
        const char* what;
        std::string etag;
        bool later_same_address;
        // Byte positions count from 0, so with 150000 bytes kept the first one missing is number
        // 150000. An empty string means a plain request for the whole body.
        std::string range;  // what the second attempt asks for
    } cases[] = {
        {"validated by its ETag", "\"v7\"", true, "bytes=150000-"},
        {"no validator: starts over", "", true, ""},
        {"a weak ETag cannot validate a range: starts over", "W/\"v7\"", true, ""},
        {"another address: starts over", "\"v7\"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in the table gives it an address and a file of its own, so nothing kept
        // by one case can be continued by the next.
        const std::string path = "/resume" + std::to_string(&c - cases) + ".zip";
        // The first answer breaks off after 150000 bytes and later ones are complete. The second
        // address offers the same body and ETag without a drop, so in the last case only the
        // address differs.
        server.serve_droppable(path, body, c.etag, 1, 150000);
        server.serve_droppable(path + "2", body, c.etag, 0, 0);
        HttpRequestOptions options;
        options.body_file = dir / ("resume" + std::to_string(&c - cases) + ".download");
        options.resume = true;
        options.sha256 = true;

        auto first = fetch(path, options);
        EXPECT_NE(first->error(), "") << "the connection was dropped";
        EXPECT_EQ(stdfs::file_size(options.body_file), 150000u) << "what arrived is kept";

        auto second = fetch(c.later_same_address ? path : path + "2", options);
        EXPECT_EQ(second->error(), "");
        const auto [range, if_range] = last_ask(c.later_same_address ? path : path + "2");
        EXPECT_EQ(range, c.range);
        // If-Range makes the range conditional: the server sends the rest only if the body still
        // has this ETag, otherwise the whole of it. HTTP allows only strong ETags there, which is
        // why the W/ one starts over.
        EXPECT_EQ(if_range, c.range.empty() ? "" : c.etag);
        EXPECT_TRUE(read_file(options.body_file) == body);
        EXPECT_EQ(second->body_sha256(), sha256_hex(body.data(), body.size())) << "the kept part is hashed too";
        EXPECT_FALSE(stdfs::exists(options.body_file + ".resume"));
    }
}

TEST_F(HttpBodyTest, ARangeOfAnotherVersionOfTheBodyIsNeverSplicedOn) {
    const std::string body = pattern(200000);
    const std::string changed = pattern(120000) + "new";
    struct Case {
        const char* what;
        bool honours_if_range;  // a server that does sends the whole new body; one that does not, its range
    } cases[] = {{"the server sends the whole new body", true}, {"the server sends a range of the new body", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/changed" + std::to_string(&c - cases) + ".zip";
        // This leaves 50000 bytes of version "a" in the file, which must not end up in front of
        // bytes from version "b".
        server.serve_droppable(path, body, "\"a\"", 1, 50000);
        HttpRequestOptions options;
        options.body_file = dir / ("changed" + std::to_string(&c - cases) + ".download");
        options.resume = true;
        EXPECT_NE(fetch(path, options)->error(), "");
        // The package changed meanwhile.
        if (c.honours_if_range) {
            server.handle(path, [&](const httplib::Request&, httplib::Response& response) {
                response.set_header("ETag", "\"b\"");
                // Chunked, so that the test server does not cut its own range out of the answer.
                response.set_chunked_content_provider("application/zip", [&](std::size_t offset, httplib::DataSink& sink) {
                    // The whole body goes out in the first call and done() follows at once. The
                    // client asked for a range but gets a complete body, so it has to discard the
                    // kept bytes instead of appending.
                    if (offset == 0) sink.write(changed.data(), changed.size());
                    sink.done();
                    return true;
                });
            });
        } else {
            // This server answers with a range of the new body, but its ETag is "b" while the kept
            // part came with "a", so the two do not belong together.
            server.serve_droppable(path, changed, "\"b\"", 0, 0);
        }
        auto again = fetch(path, options);
        if (!c.honours_if_range) {
            EXPECT_EQ(last_ask(path).first, "bytes=50000-");
        }
        if (!again->error().empty()) again = fetch(path, options);  // refused: the next attempt starts over
        EXPECT_EQ(again->error(), "");
        EXPECT_TRUE(read_file(options.body_file) == changed) << "the file holds the new body alone ";
    }
}

}  // namespace
}  // namespace qm
