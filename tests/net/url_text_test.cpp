#include "platform/net/url_text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Every length's padding, and bytes with the high bit set (a picture's bytes are not text).
TEST(UrlText, Base64OfEveryPaddingAndOfHighBytes) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x89PNG\r\n\x1a\n", 8), "iVBORw0KGgo="},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace qm
