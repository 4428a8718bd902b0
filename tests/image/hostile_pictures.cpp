/*
 * Makes broken picture files by patching or cutting good ones, then drives a decoder with them
 * through a real download. Each table entry is served by a local server, loaded into an image slot
 * by the downloader, and judged by the slot's picture and the warnings caught by a log sink; the
 * decoder is then called directly on the same bytes. The second half lowers the downloader's
 * budgets to a few thousand pixels and loads good pictures. Its loads build on each other, since
 * what the slots already hold decides what still fits.
 */
#include "image/hostile_pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/types.h"
#include "platform/core/world.h"
#include "platform/image/image_downloader.h"
#include "platform/net/http.h"
#include "platform/ui/image.h"
#include "platform/ui/register.h"
#include "support/test_pictures.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

std::uint32_t crc32(const std::string& bytes, std::size_t from, std::size_t length) {
    // Built once, on the first call. Entry n is what the byte n leaves after eight single-bit
    // steps, so the loop below can take a whole byte at a time.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // PNG's checksum starts from all ones and is inverted at the end; leaving out either step
    // gives a value that decoders reject.
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = from; i < from + length; ++i) c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    // Highest byte first, as PNG stores its numbers: 8192 (0x2000) is written as 00 00 20 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

std::shared_ptr<const Picture> one_pixel(std::uint32_t pixel) {
    auto p = std::make_shared<Picture>();
    p->width = p->height = 1;
    p->pixels = {pixel};
    return p;
}

}  // namespace

std::string png_declaring(int w, int h, std::uint32_t declared_w, std::uint32_t declared_h) {
    std::string b = solid_png(w, h, 0x336699ff);
    // Eight bytes of signature and four of length put the IHDR's type at 12, its width at 16 and
    // its height at 20. Its checksum, at 29, covers the 4 type bytes and 13 data bytes, and is
    // made anew so that a decoder cannot refuse the file for a bad checksum before it looks at the
    // size.
    put32(b, 16, declared_w);
    put32(b, 20, declared_h);
    put32(b, 29, crc32(b, 12, 17));  // the IHDR's type and data
    return b;
}

std::string jpeg_declaring(int w, int h, std::uint16_t declared_w, std::uint16_t declared_h) {
    std::string b = solid_jpeg(w, h, 30, 60, 90);
    // The scan starts after the two-byte start marker and looks for FF C0, the baseline frame
    // header. Two length bytes and one of precision follow it, then height before width, each high
    // byte first: 60000 is EA 60. The bound keeps at + 8 inside the string; if no such marker is
    // found the picture comes back unchanged.
    for (std::size_t at = 2; at + 9 < b.size(); ++at)
        if (static_cast<std::uint8_t>(b[at]) == 0xff && static_cast<std::uint8_t>(b[at + 1]) == 0xc0) {
            b[at + 5] = static_cast<char>(declared_h >> 8);
            b[at + 6] = static_cast<char>(declared_h);
            b[at + 7] = static_cast<char>(declared_w >> 8);
            b[at + 8] = static_cast<char>(declared_w);
            break;
        }
    return b;
}

// Each reason is searched for in both the downloader's warning and the decoder's own error, so it
// must be wording the two share. The size 4 x 2^31 is there for overflow: its 2^33 pixels come to
// 0 in 32-bit arithmetic, which would pass a budget. The 12 bytes cut from the PNG's tail are its
// whole closing IEND chunk, which has no data.
std::vector<HostilePicture> hostile_pictures() {
    const std::string png = solid_png(64, 64, 0x336699ff), jpeg = solid_jpeg(64, 64, 30, 60, 90);
    return {
        {"a PNG declaring 8192 x 8192", png_declaring(64, 64, 8192, 8192), "PNG picture of 8192 x 8192 pixels is over the budget"},
        {"a PNG declaring 16384 x 16384", png_declaring(64, 64, 16384, 16384), "over the budget"},
        {"a PNG declaring 4 x 2^31", png_declaring(64, 64, 4, 0x80000000u), "over the budget"},
        {"a JPEG of 64 x 64 declaring 8192 x 8192", jpeg_declaring(64, 64, 8192, 8192),
         "JPEG picture of 8192 x 8192 pixels is over the budget"},
        {"a JPEG declaring 60000 x 60000", jpeg_declaring(64, 64, 60000, 60000), "over the budget"},
        {"a PNG whose header claims more rows than its data", png_declaring(64, 64, 64, 1024), "PNG"},
        {"a JPEG whose header claims more rows than its data", jpeg_declaring(64, 64, 64, 1024), "JPEG"},
        {"a truncated PNG", png.substr(0, png.size() / 2), "PNG picture of 64 x 64 pixels is cut short"},
        {"a PNG without its end", png.substr(0, png.size() - 12), "cut short"},
        {"a truncated JPEG", jpeg.substr(0, jpeg.size() / 2), "JPEG picture of 64 x 64 pixels is cut short"},
        {"a JPEG header alone", jpeg.substr(0, 200), "cut short"},
        {"an empty body", "", "not a PNG or JPEG picture"},
        {"an HTML page", "<!DOCTYPE html><html><body>Not found</body></html>", "not a PNG or JPEG picture"},
    };
}

void check_hostile_pictures(const PictureDecoder& decode) {
    register_ui_types(TypeRegistry::instance());
    Services services;
    World world{services};
    GameObject& root = world.set_scene(world.make_object("Root"));
    TestServer server;
    auto http = make_curl_http({});
    ImageDownloader images(*http, decode);
    auto settle = [&] {
        // Waiting, pumping and polling together move a download on. The limit of 300 rounds lets a
        // download that never finishes show up as a failed expectation instead of a hang.
        for (int i = 0; i < 300 && images.in_flight() > 0; ++i) {
            http->wait_for_progress(20);
            http->pump(1.0 / 60);
            images.poll();
        }
    };
    std::vector<std::string> warnings;
    LogSink previous = set_log_sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::warning) warnings.emplace_back(line);
    });
    // Each slot shows its own picture before, and keeps it when the download is refused.
    auto load = [&](const std::string& path, Image& slot) {
        // The query carries a word that the check on the warning below looks for, to show that the
        // query stays out of the log.
        ImageRequest request{server.url(path) + "?token=secret", slot.picture, slot.picture, false, Ref<Image>(&slot)};
        images.load(std::move(request));
        settle();
    };
    int n = 0;
    for (const HostilePicture& h : hostile_pictures()) {
        SCOPED_TRACE(h.what);
        // The JPEGs get a .png path too, so the format has to be told from the bytes.
        const std::string path = "/hostile/" + std::to_string(++n) + ".png";
        server.serve(path, h.bytes);
        Image& slot = root.add_child(path).add_component<Image>();
        const auto own = one_pixel(0xff0000ffu);
        slot.set_picture(own);
        // Cleared just before the load, so that the count of one covers this picture alone.
        warnings.clear();
        load(path, slot);
        EXPECT_EQ(slot.picture, own) << "the slot keeps its own picture";
        EXPECT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
        if (warnings.empty()) continue;
        const std::string start = "image: cannot load " + server.url(path) + ": ";
        EXPECT_TRUE(warnings[0].starts_with(start)) << warnings[0];
        EXPECT_NE(warnings[0].find(h.reason), std::string::npos) << warnings[0];
        EXPECT_EQ(warnings[0].find("secret"), std::string::npos) << warnings[0];
        const auto decoded = decode(std::vector<std::uint8_t>(h.bytes.begin(), h.bytes.end()), default_max_icon_pixels);
        EXPECT_FALSE(decoded);
        EXPECT_NE(decoded.error().find(h.reason), std::string::npos) << decoded.error();
    }

    // The budgets: one picture past the slot's is refused; pictures within it count against the total while a
    // slot holds them, and one slot's new picture is not counted against the one it replaces.
    images.max_icon_pixels = 64 * 64;
    // One slot may take 4096 pixels and all slots together 8192, which is exactly two 64 x 64
    // pictures. The 65 x 64 picture has 4160 and fails on the first limit alone. The one-pixel
    // pictures set by hand above must not count, or the second slot would find only 4083 left.
    images.max_picture_pixels = 64 * 64 * 2;
    server.serve("/64.png", solid_png(64, 64, 0x336699ff));
    server.serve("/65.jpg", solid_jpeg(65, 64, 30, 60, 90));
    Image& first = root.add_child("first").add_component<Image>();
    Image& second = root.add_child("second").add_component<Image>();
    Image& third = root.add_child("third").add_component<Image>();
    warnings.clear();
    load("/65.jpg", first);
    EXPECT_EQ(first.picture, nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("JPEG picture of 65 x 64 pixels is over the budget of 4096 pixels"), std::string::npos)
        << warnings[0];
    // The last round loads into first again while the total is full: it fits only because the 4096
    // pixels first already holds are left out of the sum.
    for (Image* slot : {&first, &second, &first}) {
        load("/64.png", *slot);
        ASSERT_NE(slot->picture, nullptr);
        EXPECT_EQ(slot->picture->width, 64);
    }
    warnings.clear();
    load("/64.png", third);
    EXPECT_EQ(third.picture, nullptr) << "two slots hold the total already";
    ASSERT_EQ(warnings.size(), 1u);
    // The refusal names what is left of the total, 8192 - 8192 = 0, as that is lower than the
    // slot's own limit of 4096.
    EXPECT_NE(warnings[0].find("over the budget of 0 pixels"), std::string::npos) << warnings[0];
    second.set_picture(nullptr);  // the slot lets its picture go: the room is back
    // With second empty only first's 4096 pixels count, which leaves exactly enough for this
    // picture.
    load("/64.png", third);
    EXPECT_NE(third.picture, nullptr);
    set_log_sink(std::move(previous));
}

}  // namespace qm::test
