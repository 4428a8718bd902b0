// Picture downloads of the desktop: fetched through the hub's HTTP service from a local server, decoded with
// gdk-pixbuf into the renderer's layout, placeholders while loading and on failure, the disk cache.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "image/hostile_pictures.h"
#include "platform/core/services.h"
#include "platform/core/types.h"
#include "platform/core/world.h"
#include "platform/desktop/desktop_image_loader.h"
#include "platform/net/http.h"
#include "platform/ui/image.h"
#include "platform/ui/register.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// A 2 x 1 PNG: opaque red, then blue at half alpha (without an alpha channel: opaque half-dark blue).
std::string two_pixel_png(cairo_format_t format) {
    cairo_surface_t* s = cairo_image_surface_create(format, 2, 1);
    cairo_t* cr = cairo_create(s);
    // SOURCE stores the premultiplied color as it is: blue 1 at alpha 0.5 becomes 0x80000080 in
    // ARGB32, while RGB24 keeps only the color part, 0x000080.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_rectangle(cr, 1, 0, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string bytes = png_bytes(s);
    cairo_surface_destroy(s);
    return bytes;
}

// A picture of one pixel. The tests recognize a placeholder by its pointer and not by its color,
// so each call has to make an object of its own.
std::shared_ptr<const Picture> placeholder(std::uint32_t pixel) {
    auto p = std::make_shared<Picture>();
    p->width = p->height = 1;
    p->pixels = {pixel};
    return p;
}

class ImageLoaderTest : public ::testing::Test {
protected:
    // Runs once, before any test of the suite adds an Image component.
    static void SetUpTestSuite() { register_ui_types(TypeRegistry::instance()); }

    Image& image(const std::string& name) { return root.add_child(name).add_component<Image>(); }

    ImageRequest request(const std::string& path, Image& target, bool cache = true) {
        return {server.url(path), loading, failed, cache, Ref<Image>(&target)};
    }

    // Frames of HTTP and the loader, until nothing is in flight (bounded).
    void settle() {
        // HTTP is pumped before the loader is polled, so a download that has just ended is picked
        // up in the same round. After 300 rounds the check below fails instead of hanging the
        // test.
        for (int i = 0; i < 300 && loader.in_flight() > 0; ++i) {
            http->wait_for_progress(20);
            http->pump(1.0 / 60);
            loader.poll();
        }
        ASSERT_EQ(loader.in_flight(), 0u) << "downloads never finished";
    }

    // The order matters: the world is built on the services, the root on the world and the loader
    // on the HTTP service, and they are destroyed in reverse.
    Services services;
    World world{services};
    GameObject& root = world.set_scene(world.make_object("Root"));
    TestServer server;
    std::unique_ptr<Http> http = make_curl_http({});
    DesktopImageLoader loader{*http};
    std::shared_ptr<const Picture> loading = placeholder(0xff111111);
    std::shared_ptr<const Picture> failed = placeholder(0xff222222);
};

TEST_F(ImageLoaderTest, DecodesIntoPremultipliedPixelsWithTheLoadingPlaceholderMeanwhile) {
    struct Case {
        const char* what;
        cairo_format_t format;
        std::uint32_t second_pixel;
    };
    for (const Case& c : {Case{"with alpha", CAIRO_FORMAT_ARGB32, 0x80000080u},
                          Case{"without alpha", CAIRO_FORMAT_RGB24, 0xff000080u}}) {
        SCOPED_TRACE(c.what);
        const std::string path = std::string("/") + (c.format == CAIRO_FORMAT_ARGB32 ? "argb" : "rgb") + ".png";
        server.serve(path, two_pixel_png(c.format), "image/png");
        Image& target = image(path);
        loader.load(request(path, target));
        // Checked before any frame has run, so load() itself must have set the placeholder.
        EXPECT_EQ(target.picture, loading);
        settle();
        ASSERT_TRUE(target.picture);
        ASSERT_NE(target.picture, loading);
        EXPECT_EQ(target.picture->width, 2);
        EXPECT_EQ(target.picture->height, 1);
        ASSERT_EQ(target.picture->pixels.size(), 2u);
        EXPECT_EQ(target.picture->pixels[0], 0xffff0000u);
        // Premultiplied: half-transparent blue is 0x80 alpha, 0x80 blue (rounding may differ by one step).
        EXPECT_NEAR(static_cast<double>(target.picture->pixels[1] & 0xff), c.second_pixel & 0xff, 1);
        // The alpha has to match exactly, 0x80 with an alpha channel and 0xff without; the step of
        // tolerance is for the blue alone.
        EXPECT_EQ(target.picture->pixels[1] >> 24, c.second_pixel >> 24);
    }
}

TEST_F(ImageLoaderTest, CachedPicturesShowFromTheDiskCacheOnlyWhenAskedFor) {
    server.handle("/icon.png", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("ETag", "\"1\"");
        // A request that carries the ETag of the kept copy gets a 304 without a body, so the
        // picture can then come only from the cache.
        if (req.get_header_value("If-None-Match") == "\"1\"") {
            res.status = 304;
            return;
        }
        res.set_content(two_pixel_png(CAIRO_FORMAT_ARGB32), "image/png");
    });
    TempDir temp;
    // A loader of its own, since the fixture's has no cache directory. The fixture's settle()
    // polls that other loader, hence the separate loop below.
    DesktopImageLoader caching{*http, temp / "images"};
    auto settle_caching = [&] {
        for (int i = 0; i < 300 && caching.in_flight() > 0; ++i) {
            http->wait_for_progress(20);
            http->pump(1.0 / 60);
            caching.poll();
        }
    };
    Image& first = image("first");
    caching.load(request("/icon.png", first));
    settle_caching();
    ASSERT_TRUE(first.picture && first.picture != failed);
    Image& again = image("again");
    caching.load(request("/icon.png", again));
    // No frame has run since load(), so a picture other than the placeholder cannot have come from
    // the network.
    ASSERT_TRUE(again.picture && again.picture != loading) << "the kept copy shows at once";
    // The pixels are compared and not the pointers, since the cached copy may be decoded into a
    // new object.
    EXPECT_EQ(again.picture->pixels, first.picture->pixels);
    settle_caching();
    EXPECT_EQ(again.picture->pixels, first.picture->pixels) << "a 304 keeps it";
    // One request fetched the picture and the second was answered with the 304; a count of 1 would
    // mean that the copy was shown without asking the server.
    EXPECT_EQ(server.hits("/icon.png"), 2) << "revalidated";

    Image& fresh = image("fresh");
    caching.load(request("/icon.png", fresh, false));
    EXPECT_EQ(fresh.picture, loading) << "without caching the copy is not used";
    settle_caching();
    ASSERT_TRUE(fresh.picture);
    EXPECT_EQ(fresh.picture->pixels, first.picture->pixels);
}

TEST_F(ImageLoaderTest, WhatCannotBeLoadedShowsTheErrorPlaceholder) {
    server.answer_status("/missing.png", 404);
    server.serve("/not-a-picture.png", "<html>surely not a picture</html>", "image/png");
    // A PNG starts with an 8-byte signature and a 25-byte header chunk, so 30 bytes end inside the
    // header, before any pixel data.
    server.serve("/truncated.png", two_pixel_png(CAIRO_FORMAT_ARGB32).substr(0, 30), "image/png");
    for (const char* path : {"/missing.png", "/not-a-picture.png", "/truncated.png", "ftp://127.0.0.1/x.png", ""}) {
        SCOPED_TRACE(path);
        Image& target = image(path);
        // Paths with a leading slash go to the test server; the ftp address and the empty string
        // are passed on as they stand. Reading the first character of the empty string is fine, as
        // it is the terminating zero.
        loader.load({*path == '/' ? server.url(path) : std::string(path), loading, failed, true, Ref<Image>(&target)});
        settle();
        EXPECT_EQ(target.picture, failed);
    }
}

TEST_F(ImageLoaderTest, AnImageThatWentMeanwhileIsLeftAlone) {
    server.stall("/slow.png", two_pixel_png(CAIRO_FORMAT_ARGB32), 10);
    Image& target = image("gone");
    loader.load(request("/slow.png", target));
    // The loader is left with a reference to an image that has gone, and target must not be used
    // from here on.
    world.destroy(target.game_object());
    settle();  // the request is dropped without touching the image
    // Released only now: settle() had to finish while the server still held the answer back, so
    // the request ended by being dropped and not by completing.
    server.release();
    EXPECT_EQ(loader.in_flight(), 0u);
}

// The same hostile pictures as the headless decoder's, through gdk-pixbuf.
TEST(PixbufDecoder, HostilePicturesAreRefusedWithinTheBudget) { check_hostile_pictures(decode_picture); }

}  // namespace
}  // namespace qm::test
