/*
 * Checks text cleaning at three levels: cutting one address at its query or fragment, masking
 * registered secrets wherever they stand, and doing both inside free text or a failure reason. The
 * secrets are kept between calls, so the one test that registers them clears the list before it
 * starts and again at its end; the other tests register none.
 */
#include "platform/net/redact.h"

#include "platform/net/http_reason.h"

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
    // An address ends at a space, a quote or a closing bracket: `?x=1` goes, but the quote and
    // comma after it stay. In the first row the key vanishes with its query, so no mask is left
    // behind.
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

TEST(Redact, ReasonsForLogLinesLoseTimingsAndQueries) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A timing goes only when it reads "after", a number and "ms", in mid-sentence too; "after ms"
    // and "after 5 s" stay.
    const Case cases[] = {
        {"Failed to connect to 127.0.0.1 port 8765 after 0 ms: Couldn't connect to server",
         "Failed to connect to 127.0.0.1 port 8765: Couldn't connect to server"},
        {"Resolving timed out after 12034 ms", "Resolving timed out"},
        {"stall time-out: no data for 20 s", "stall time-out: no data for 20 s"},
        {"after ms, after 5 s", "after ms, after 5 s"},
        {"bad http://h/a?key=1 after 3 ms", "bad http://h/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_for_log(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm
