#include "platform/net/redact.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Redact, AddressesLoseTheirQueryAndFragment) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"http://h/v4/spreadsheets/ID?includeGridData=true&key=K", "http://h/v4/spreadsheets/ID"},
        {"https://h/p#frag", "https://h/p"},
        {"http://h/p", "http://h/p"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(address_without_query(c.in), c.out) << c.in;
}

TEST(Redact, TextsLoseQueriesOfEveryAddressAndEverySecret) {
    clear_secrets();
    add_secret("QmKey-123456");
    add_secret("ab");  // too short to mask
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"GET http://h/a?key=QmKey-123456 failed", "GET http://h/a failed"},
        {"\"https://h/a?x=1\", http://h/b?y=2)", "\"https://h/a\", http://h/b)"},
        {"the key is QmKey-123456, twice QmKey-123456", "the key is [redacted], twice [redacted]"},
        {"ab stays, so does the word httpx?y", "ab stays, so does the word httpx?y"},
        {"plain line", "plain line"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_text(c.in), c.out) << c.in;
    EXPECT_EQ(mask_secrets("open: http://h/a?id=1&key=QmKey-123456"), "open: http://h/a?id=1&key=[redacted]")
        << "masking alone keeps addresses whole";
    clear_secrets();
    EXPECT_EQ(redact_text("QmKey-123456"), "QmKey-123456");
}

}  // namespace
}  // namespace qm
