// The headless decoder on hostile pictures (the desktop's runs the same table in tests/browser), and the
// header reader on the pictures it must tell whole from cut short.
#include <gtest/gtest.h>

#include "image/hostile_pictures.h"
#include "platform/image/picture_header.h"
#include "support/test_pictures.h"

namespace qm::test {
namespace {

TEST(PictureDecoder, HostilePicturesAreRefusedWithinTheBudget) { check_hostile_pictures(decode_png_or_jpeg); }

TEST(PictureHeader, SizeAndWholenessOfGoodPictures) {
    const std::string png = solid_png(7, 5, 0x336699ff), jpeg = solid_jpeg(9, 3, 1, 2, 3);
    for (const std::string& bytes : {png, jpeg}) {
        PictureHeader h = read_picture_header(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(h.complete);
        EXPECT_EQ(h.pixels(), bytes == png ? 35u : 27u);
        EXPECT_EQ(picture_header_refusal(h, 35), "");
        EXPECT_NE(picture_header_refusal(h, 26), "");
    }
}

}  // namespace
}  // namespace qm::test
