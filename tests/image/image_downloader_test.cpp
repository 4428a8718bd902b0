// The shared image downloader against local servers: PNG and JPEG decoding, placeholders, several downloads
// finishing in any order into their own images, and the disk cache's revalidation.
#include "platform/image/image_downloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/services.h"
#include "platform/core/types.h"
#include "platform/core/world.h"
#include "platform/net/http.h"
#include "platform/trace/trace.h"
#include "platform/ui/image.h"
#include "platform/ui/register.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Each call makes a new object, so the tests can tell the loading placeholder from the error one,
// and both from a download, by comparing pointers.
std::shared_ptr<const Picture> placeholder(std::uint32_t pixel) {
    auto p = std::make_shared<Picture>();
    p->width = p->height = 1;
    p->pixels = {pixel};
    return p;
}

// Takes one 8-bit channel out of 0xAARRGGBB; the shift is 24 for alpha, 16 for red, 8 for green
// and 0 for blue. For 0x80800000 and 16 it gives 0x80.
std::uint32_t channel(std::uint32_t pixel, int shift) { return pixel >> shift & 0xff; }

// Gives each test a scene, a local server and a downloader without a disk cache; with_cache() adds
// one that has it. A test loads into an Image and then drives HTTP and the downloader by hand
// through settle() or frames(), so between those calls it can look at what an image shows while
// its download is still under way.
class ImageDownloaderTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built, so the UI types are registered by the time a
    // test adds an Image.
    static void SetUpTestSuite() { register_ui_types(TypeRegistry::instance()); }

    ImageDownloaderTest() {
        // Keeps the trace as "kind: text" lines in the order they were written. The sink writes to
        // `events`, which already exists here because members are built before the constructor's
        // body runs.
        trace.set_sink([this](std::string_view kind, std::string_view text) {
            events.push_back(std::string(kind) + ": " + std::string(text));
        });
    }

    Image& image(const std::string& name) { return root.add_child(name).add_component<Image>(); }
    // Passes both placeholders, so a test can read from the image's picture alone whether its
    // download is pending, failed or done.
    ImageRequest request(const std::string& address, Image& target, bool cache = true) {
        return {address, loading, failed, cache, Ref<Image>(&target)};
    }
    // Each call replaces the downloader made before but keeps the same folder, so it acts like a
    // new start of the program: only what is on disk carries over. A reference from an earlier
    // call is dead afterwards and must not be used again.
    ImageDownloader& with_cache() {
        cached = std::make_unique<ImageDownloader>(*http, decode_png_or_jpeg,
                                                   ImageDownloaderOptions{temp / "cache", nullptr, &trace});
        return *cached;
    }
    // Frames of HTTP and the downloader until nothing is in flight (bounded).
    void settle(ImageDownloader& d) {
        for (int i = 0; i < 300 && d.in_flight() > 0; ++i) {
            http->wait_for_progress(20);
            http->pump(1.0 / 60);
            d.poll();
        }
        // A failed ASSERT leaves only settle(), not the test that called it, so the tests go on to
        // check the picture themselves.
        ASSERT_EQ(d.in_flight(), 0u) << "downloads never finished";
    }
    // Runs a fixed number of rounds whatever is in flight. Tests use it where settle() does not
    // fit: while a download is being held back, or to let a late answer come in after nothing is
    // left in flight.
    void frames(ImageDownloader& d, int n) {
        for (int i = 0; i < n; ++i) {
            http->wait_for_progress(20);
            http->pump(1.0 / 60);
            d.poll();
        }
    }

    Services services;
    World world{services};
    GameObject& root = world.set_scene(world.make_object("Root"));
    TempDir temp;
    TestServer server;
    Trace trace;
    std::vector<std::string> events;
    std::unique_ptr<Http> http = make_curl_http({});
    // Takes references to http and trace, so both must stay declared above it: members are built
    // in this order and destroyed in reverse.
    ImageDownloader plain{*http, decode_png_or_jpeg, ImageDownloaderOptions{"", nullptr, &trace}};
    std::unique_ptr<ImageDownloader> cached;
    std::shared_ptr<const Picture> loading = placeholder(0xff111111);
    std::shared_ptr<const Picture> failed = placeholder(0xff222222);
};

TEST_F(ImageDownloaderTest, PngAndJpegDecodeIntoPremultipliedPixelsNamedByTheirAddress) {
    struct Case {
        const char* path;
        std::string body;
        int w, h;
        std::uint32_t pixel;  // expected 0xAARRGGBB, premultiplied
        int tolerance;
    };
    // The expected pixels are worked out by hand. Red 255 at alpha 0x80 premultiplies to 0x80,
    // hence 0x80800000, with 1 allowed for rounding; 200, 40, 90 is c8 28 5a, with 3 allowed
    // because JPEG is lossy.
    const Case cases[] = {
        {"/alpha.png", solid_png(3, 2, 0xff000080), 3, 2, 0x80800000, 1},  // half-transparent red
        {"/opaque.png", solid_png(2, 2, 0x00ff00ff, false), 2, 2, 0xff00ff00, 0},
        {"/photo.jpg", solid_jpeg(16, 8, 200, 40, 90), 16, 8, 0xffc8285a, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.serve(c.path, c.body, "application/octet-stream");  // told apart by content, not by type
        Image& target = image(c.path);
        plain.load(request(server.url(c.path), target));
        EXPECT_EQ(target.picture, loading) << "the loading placeholder shows meanwhile";
        settle(plain);
        ASSERT_TRUE(target.picture);
        ASSERT_NE(target.picture, loading);
        EXPECT_EQ(target.picture->origin, server.url(c.path));
        EXPECT_EQ(target.picture->width, c.w);
        EXPECT_EQ(target.picture->height, c.h);
        ASSERT_EQ(target.picture->pixels.size(), static_cast<std::size_t>(c.w * c.h));
        // The pictures are of one colour, so any pixel would do; the last one also shows that the
        // decoder filled the buffer to its end.
        const std::uint32_t got = target.picture->pixels.back();
        for (int shift : {24, 16, 8, 0})
            EXPECT_NEAR(channel(got, shift), channel(c.pixel, shift), c.tolerance) << std::hex << got;
    }
}

TEST_F(ImageDownloaderTest, WhatCannotBeLoadedShowsTheErrorPlaceholder) {
    std::string huge = solid_png(1, 1, 0xffffffff);
    huge[16] = 0x7f;  // IHDR width: about two thousand million pixels
    const std::string png = solid_png(4, 4, 0xffffffff), jpeg = solid_jpeg(32, 32, 1, 2, 3);
    server.answer_status("/missing.png", 404);
    server.serve("/html.png", "<html>surely not a picture</html>");
    server.serve("/cut.png", png.substr(0, png.size() / 2));
    server.serve("/cut.jpg", jpeg.substr(0, 40));
    server.serve("/huge.png", huge);
    server.serve("/gif.gif", "GIF89a\x01\x00\x01\x00");
    for (const std::string path : {"/missing.png", "/html.png", "/cut.png", "/cut.jpg", "/huge.png", "/gif.gif"}) {
        SCOPED_TRACE(path);
        Image& target = image(path);
        plain.load(request(server.url(path), target));
        settle(plain);
        EXPECT_EQ(target.picture, failed);
    }
    // None of these reaches the test server: no address at all, a scheme other than HTTP, and a
    // port where nothing listens.
    for (const std::string& address : {std::string(), std::string("ftp://127.0.0.1/x.png"),
                                       "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/x.png"}) {
        SCOPED_TRACE(address);
        Image& target = image("elsewhere");
        plain.load(request(address, target));
        settle(plain);
        EXPECT_EQ(target.picture, failed);
    }
}

TEST_F(ImageDownloaderTest, SeveralDownloadsFinishInAnyOrderEachIntoItsOwnImage) {
    server.stall("/slow.png", solid_png(1, 1, 0xff0000ff), 10);
    server.serve("/a.png", solid_png(1, 1, 0x00ff00ff));
    server.serve("/b.jpg", solid_jpeg(8, 8, 0, 0, 255));
    Image& slow = image("slow");
    Image& a = image("a");
    Image& b = image("b");
    plain.load(request(server.url("/slow.png"), slow));
    plain.load(request(server.url("/a.png"), a));
    plain.load(request(server.url("/b.jpg"), b));
    EXPECT_EQ(plain.in_flight(), 3u);
    // Waits until one download is left, not none, because /slow.png is held until release(). The
    // bound ends the loop if the other two never finish, and the next line then fails.
    for (int i = 0; i < 100 && plain.in_flight() > 1; ++i) frames(plain, 1);
    ASSERT_EQ(plain.in_flight(), 1u);
    EXPECT_EQ(slow.picture, loading) << "the held download has not arrived";
    ASSERT_TRUE(a.picture && b.picture);
    EXPECT_EQ(a.picture->origin, server.url("/a.png"));
    EXPECT_EQ(b.picture->origin, server.url("/b.jpg"));
    server.release();
    settle(plain);
    ASSERT_TRUE(slow.picture);
    EXPECT_EQ(slow.picture->origin, server.url("/slow.png"));
    EXPECT_EQ(a.picture->origin, server.url("/a.png")) << "a late arrival lands in its own image only";
    // The trace follows the order of the requests, not of the arrivals, and has one line for each:
    // finishing a download adds none.
    EXPECT_EQ(events, (std::vector<std::string>{"image: load " + server.url("/slow.png"),
                                                "image: load " + server.url("/a.png"),
                                                "image: load " + server.url("/b.jpg")}));
}

TEST_F(ImageDownloaderTest, TheNewestRequestForAnImageDecidesAndAnImageThatWentIsLeftAlone) {
    server.stall("/old.png", solid_png(1, 1, 0xff0000ff), 10);
    server.serve("/new.png", solid_png(1, 1, 0x0000ffff));
    Image& target = image("target");
    plain.load(request(server.url("/old.png"), target));
    plain.load(request(server.url("/new.png"), target));
    EXPECT_EQ(plain.in_flight(), 1u) << "the older request is dropped";
    // Can end while /old.png is still held by the server, because the dropped request no longer
    // counts as in flight.
    settle(plain);
    server.release();
    // The old answer is free to arrive only now, after the new picture is in place. These rounds
    // give it the chance to overwrite the image, which the check below rules out.
    frames(plain, 5);
    ASSERT_TRUE(target.picture);
    EXPECT_EQ(target.picture->origin, server.url("/new.png"));

    server.stall("/gone.png", solid_png(1, 1, 0xff0000ff), 10);
    Image& gone = image("gone");
    plain.load(request(server.url("/gone.png"), gone));
    // The object goes while its download is pending, so `gone` must not be touched from here on.
    // The server is released only after settle(), so the count has to reach zero without the whole
    // picture having arrived.
    world.destroy(gone.game_object());
    settle(plain);  // dropped without touching the image
    server.release();
}

// A server that answers with validators and honours conditional requests, counting how it answered.
struct Validating {
    // What the server sends now. An empty validator is not sent as a header and never matches a
    // request.
    std::string body, etag, last_modified;
    int full = 0, not_modified = 0;
    // One entry for each request, "" when the header was absent, so back() tells what the latest
    // request carried.
    std::vector<std::string> seen_if_none_match, seen_if_modified_since;
};

TEST_F(ImageDownloaderTest, TheDiskCacheShowsItsCopyAtOnceAndRevalidatesIt) {
    struct Case {
        const char* what;
        const char* etag;
        const char* last_modified;
    };
    for (const Case& c :
         {Case{"by ETag", "\"v1\"", ""}, Case{"by Last-Modified", "", "Tue, 01 Dec 2026 10:00:00 GMT"}}) {
        SCOPED_TRACE(c.what);
        // Each case has a path of its own, since the cache folder is shared by both rounds and the
        // second must begin without a stored copy.
        const std::string path = std::string("/icon-") + (*c.etag ? "etag" : "date") + ".png";
        // Shared with the handler, which stays registered with the server after this round of the
        // loop has ended. The test changes the state only after settle(), when no request is being
        // answered.
        auto state = std::make_shared<Validating>();
        state->body = solid_png(2, 2, 0xff0000ff);
        state->etag = c.etag;
        state->last_modified = c.last_modified;
        server.handle(path, [state](const httplib::Request& req, httplib::Response& res) {
            const std::string inm = req.get_header_value("If-None-Match");
            const std::string ims = req.get_header_value("If-Modified-Since");
            state->seen_if_none_match.push_back(inm);
            state->seen_if_modified_since.push_back(ims);
            if (!state->etag.empty()) res.set_header("ETag", state->etag);
            if (!state->last_modified.empty()) res.set_header("Last-Modified", state->last_modified);
            // The checks for empty come first because an absent header and an unused validator are
            // both "", and would otherwise compare equal and give a 304 to a first request.
            if ((!inm.empty() && inm == state->etag) || (!ims.empty() && ims == state->last_modified)) {
                ++state->not_modified;
                res.status = 304;
                return;
            }
            ++state->full;
            res.set_content(state->body, "image/png");
        });
        ImageDownloader& d = with_cache();
        Image& first = image("first");
        d.load(request(server.url(path), first));
        settle(d);
        ASSERT_TRUE(first.picture && first.picture != failed);

        // A later start: the copy shows before any answer; the server confirms it with a 304.
        ImageDownloader& later = with_cache();
        Image& second = image("second");
        later.load(request(server.url(path), second));
        // Nothing has been pumped since load(), so this picture cannot come from the server; it
        // was read from disk inside load().
        ASSERT_TRUE(second.picture && second.picture != loading) << "the cached copy shows at once";
        EXPECT_EQ(second.picture->pixels, first.picture->pixels);
        settle(later);
        EXPECT_EQ(second.picture->pixels, first.picture->pixels);
        // Two requests so far: the first got the full body, the second only a 304, after which the
        // stored copy stays on show.
        EXPECT_EQ(state->full, 1);
        EXPECT_EQ(state->not_modified, 1);
        EXPECT_EQ(state->seen_if_none_match.back(), c.etag);
        EXPECT_EQ(state->seen_if_modified_since.back(), c.last_modified);

        // The picture changed on the server: the new one replaces the copy, on show and on disk.
        state->body = solid_png(2, 2, 0x00ff00ff);
        // Only the validator the case uses changes. The stored one then no longer matches, so the
        // handler sends the new body in full.
        state->etag = *c.etag ? "\"v2\"" : "";
        state->last_modified = *c.last_modified ? "Wed, 02 Dec 2026 10:00:00 GMT" : "";
        Image& third = image("third");
        later.load(request(server.url(path), third));
        settle(later);
        ASSERT_TRUE(third.picture);
        EXPECT_EQ(third.picture->pixels[0], 0xff00ff00u);
        Image& fourth = image("fourth");
        with_cache().load(request(server.url(path), fourth));
        // Checked before any round of HTTP, so the new pixels can only come from the folder.
        EXPECT_EQ(fourth.picture->pixels[0], 0xff00ff00u) << "the disk holds the new copy";
        // with_cache() has just replaced the downloader behind `later`, so the new one is reached
        // through `cached`.
        settle(*cached);
        // Four requests in all: full, 304, full after the change, and 304 for the fourth image.
        EXPECT_EQ(state->full, 2);
        EXPECT_EQ(state->not_modified, 2);
    }
}

TEST_F(ImageDownloaderTest, ACachedCopyOutlastsAnUnreachableServerButNotARefusal) {
    server.serve("/icon.png", solid_png(1, 1, 0xff0000ff), "image/png");
    ImageDownloader& d = with_cache();
    Image& first = image("first");
    d.load(request(server.url("/icon.png"), first));
    settle(d);
    ASSERT_TRUE(first.picture && first.picture != failed);

    // A server that does not answer within the time-out leaves the copy on show; one that says the picture
    // is gone replaces it with the error placeholder.
    std::unique_ptr<Http> short_wait = make_curl_http({1, 1});
    // Uses the folder that `d` filled, but an Http of its own that gives up sooner. settle() pumps
    // the fixture's Http, so this downloader needs the loop written out below.
    ImageDownloader offline(*short_wait, decode_png_or_jpeg, ImageDownloaderOptions{temp / "cache"});
    server.stall_before_headers("/icon.png", "");
    Image& kept = image("kept");
    offline.load(request(server.url("/icon.png"), kept));
    for (int i = 0; i < 200 && offline.in_flight() > 0; ++i) {
        short_wait->wait_for_progress(5);
        short_wait->pump(1.0 / 60);
        offline.poll();
    }
    ASSERT_EQ(offline.in_flight(), 0u);
    ASSERT_TRUE(kept.picture);
    EXPECT_EQ(kept.picture->pixels, first.picture->pixels) << "the copy outlasts a server that does not answer";
    server.release();

    server.answer_status("/icon.png", 404);
    Image& refused = image("refused");
    // `d` still has the stored copy and could show it, yet the 404 puts the error placeholder in
    // its place: an answer from the server outweighs the copy, silence does not.
    d.load(request(server.url("/icon.png"), refused));
    settle(d);
    EXPECT_EQ(refused.picture, failed);
}

TEST_F(ImageDownloaderTest, WithCachingOffNothingIsKeptAndEveryRequestDownloads) {
    // The ETag gives a cache something to revalidate with. Had the first answer been kept, the
    // second request would carry If-None-Match and fail the expectation here.
    server.handle("/icon.png", [](const httplib::Request& req, httplib::Response& res) {
        EXPECT_EQ(req.get_header_value("If-None-Match"), "");
        res.set_header("ETag", "\"v1\"");
        res.set_content(solid_png(1, 1, 0xff0000ff), "image/png");
    });
    ImageDownloader& d = with_cache();
    for (const char* name : {"one", "two"}) {
        Image& target = image(name);
        // The downloader has a cache folder; it is the request's own flag that turns caching off.
        // So the second round must show the loading placeholder again and not a stored copy.
        d.load(request(server.url("/icon.png"), target, false));
        EXPECT_EQ(target.picture, loading);
        settle(d);
        ASSERT_TRUE(target.picture && target.picture != failed);
    }
    EXPECT_EQ(server.hits("/icon.png"), 2);
    EXPECT_FALSE(std::filesystem::exists(temp / "cache")) << "nothing was written to disk";
}

}  // namespace
}  // namespace qm::test
