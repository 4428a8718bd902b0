// The answer policy both HTTP clients share, driven as a transport drives it: what it makes of a head, which
// failure wins when several apply, the caps (the kept part of a resumed body counted), and the resume rule.
#include "platform/net/http_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/fs/files.h"
#include "platform/net/resume_record.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qm::net {
namespace {

using test::read_file;
using test::TempDir;
using test::TestServer;
using test::write_file;

// Nothing connects to this address, since the tests hand the answer its bytes directly. It is also
// the default address of a kept record, so a record matches the request unless a case names
// another.
const std::string address = "http://127.0.0.1:1/game.zip";

// The whole body of the package the server holds: no two neighbouring bytes alike, so a splice shows.
std::string whole(std::size_t size) {
    // The letters run from a to w and repeat every 23 bytes. A body wrongly started over at offset
    // 2000 shows at once: the byte there should be "q", as 2000 * 7 % 23 is 16, while the body
    // begins with "a".
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i * 7 % 23);
    return data;
}

// Covers parsing alone: end_of_head() is not called, so neither the cap nor the resume rule acts.
// In the table, -1 and an empty validator mean that the head gave nothing usable.
TEST(HttpAnswerHead, HeadLinesAreReadAsEitherTransportHandsThemOver) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // after "HTTP/1.1 200 OK"
        std::int64_t content_length;
        std::string validator;
        std::int64_t range_start;
    } cases[] = {
        {"a length", {"Content-Length: 42"}, 42, "", -1},
        {"names in any case, values trimmed", {"content-LENGTH:   7  "}, 7, "", -1},
        {"a length that is no number is not one", {"Content-Length: 4x"}, -1, "", -1},
        {"a later bad length keeps the earlier", {"Content-Length: 9", "Content-Length: nine"}, 9, "", -1},
        {"a strong ETag validates", {"ETag: \"v1\""}, -1, "\"v1\"", -1},
        {"a weak ETag cannot", {"ETag: W/\"v1\""}, -1, "", -1},
        {"Last-Modified when there is no strong ETag",
         {"ETag: W/\"v1\"", "Last-Modified: Sat, 02 Jan 2027 10:00:00 GMT"}, -1, "Sat, 02 Jan 2027 10:00:00 GMT", -1},
        {"a strong ETag wins over Last-Modified sent first", {"Last-Modified: Sat", "ETag: \"v2\""}, -1, "\"v2\"", -1},
        {"... or sent after", {"ETag: \"v2\"", "Last-Modified: Sat"}, -1, "\"v2\"", -1},
        {"the first Last-Modified counts", {"Last-Modified: Sat", "Last-Modified: Sun"}, -1, "Sat", -1},
        {"a range's start", {"Content-Range: bytes 100-199/200"}, -1, "", 100},
        {"the unit in any case", {"Content-Range: BYTES 5-9/10"}, -1, "", 5},
        {"an unsatisfied range has none", {"Content-Range: bytes */200"}, -1, "", -1},
        {"a start that is no number has none", {"Content-Range: bytes 1x-9/10"}, -1, "", -1},
        {"a line without a colon is no header", {"nonsense", "Content-Length: 3"}, 3, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskFiles files;
        // A new answer for each row, so no header of an earlier row can linger.
        HttpAnswer answer(address, {}, 1000, files);
        answer.status_line("HTTP/1.1 200 OK");
        for (const auto& line : c.lines) answer.header_line(line);
        EXPECT_EQ(answer.head().content_length, c.content_length);
        EXPECT_EQ(answer.head().validator, c.validator);
        EXPECT_EQ(answer.head().range_start, c.range_start);
    }
}

TEST(HttpAnswerHead, AStatusLineStartsAFreshHeadAndHeadersAreFoundByAnyCase) {
    struct Case {
        std::string line;
        int status;
        std::string reason;
        std::string text;  // as an error shows it
    } cases[] = {
        {"HTTP/1.1 404 Not Found", 404, "Not Found", "HTTP 404 Not Found"},
        {"HTTP/2 200", 200, "", "HTTP 200"},
        {"HTTP/1.1 503  Service Unavailable ", 503, "Service Unavailable", "HTTP 503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DiskFiles files;
        HttpAnswer answer(address, {}, 1000, files);
        // A redirect's head comes first, so each row also checks that the next status line clears
        // the headers and the validator.
        answer.status_line("HTTP/1.1 301 Moved Permanently");
        answer.header_line("Location: /elsewhere");
        answer.header_line("ETag: \"old\"");
        answer.status_line(c.line);
        answer.header_line("X-Kind: one");
        // A repeated header is looked up by its last value, while the validator above keeps the
        // first Last-Modified.
        answer.header_line("x-kind: two");
        EXPECT_EQ(answer.head().status, c.status);
        EXPECT_EQ(answer.head().reason, c.reason);
        EXPECT_EQ(header_value(answer.head(), "location"), "") << "the redirect's headers are gone";
        EXPECT_EQ(answer.head().validator, "");
        EXPECT_EQ(header_value(answer.head(), "X-KIND"), "two") << "the last one sent";
        // Without a reason phrase, as in the HTTP/2 row, the text ends after the number with no
        // space left over.
        EXPECT_EQ(status_text(answer.head().status, answer.head().reason), c.text);
    }
}

// What is on disk before the request: part of the body and the record of where it came from.
struct Kept {
    // With 0 no file is laid down, so the request starts from an empty place.
    std::size_t bytes = 0;
    std::string validator{};     // the record's; empty: no record
    std::string url = address;   // the record's address
};

// One exchange and what must come of it. The defaults describe a 200 whose 6000 bytes all arrive
// in memory under a cap of 10000, so a row names only what differs. Designated initialisers must
// follow the order of declaration, so a new field's place matters to the rows that use it.
struct Case {
    const char* what;
    // The request.
    bool to_file = false;
    // Without this a kept part is not continued, even when its record fits.
    bool resume = false;
    // The most bytes the whole body may have. A body of exactly this size passes and one byte more
    // fails.
    std::uint64_t cap = 10000;
    Kept kept{};
    // The answer: an interim head first when `interim`, then the final one, `sent` bytes of its body
    // (from `from` on, of a body of `size`) and how the transport ended.
    bool interim = false;
    int status = 200;
    std::vector<std::string> headers{};
    std::size_t size = 6000;
    std::size_t from = 0;
    // Counted from `from`, not from the start of the body. Rows refused at the head may leave it
    // at 6000, since none of their body is sent.
    std::size_t sent = 6000;
    std::string transport_error{};
    // What comes of it.
    std::optional<std::uint64_t> asks{};  // the Range start asked for
    // What end_of_head() must return. False tells the transport to stop before any of the body.
    bool head_goes_on = true;
    // The error text; empty means success.
    std::string outcome{};
    // Any word but the first three is compared directly with what read_file() returns, so
    // "<missing>" has to match its text for a file that is not there.
    std::string file = "<missing>";  // "whole", "partial" (what came), "kept" (untouched) or "<missing>"
    std::string record{};            // the resume record's validator after it; empty: none
    // Stays 0 for a body written to a file and for failures that drop the body. The page of an
    // error status is kept.
    std::size_t memory = 0;          // bytes of an in-memory body handed out with the outcome
};

class HttpAnswerTest : public ::testing::Test {
protected:
    TempDir dir;
    DiskFiles files;
    // Members are initialised in the order of declaration, so this must stay below `dir`.
    std::string path = dir / "game.download";

    // Plays one case in a transport's order: set up the disk, ask where to resume, send the head,
    // hand over the body in pieces, finish, then read the outcome. The file and its record are
    // compared last, once the writing is over.
    void run(const Case& c) {
        const std::string body = whole(c.size);
        // All rows of a table share one fixture and one path. A file or record left by the row
        // before could otherwise be resumed.
        files.remove_file(path);
        files.remove_file(resume_path(path));
        if (c.kept.bytes) write_file(path, body.substr(0, c.kept.bytes));
        if (!c.kept.validator.empty()) write_resume_record(files, path, {c.kept.url, c.kept.validator});

        HttpRequestOptions options;
        options.max_body_bytes = c.cap;  // the transports pass the request's cap, else their client's
        if (c.to_file) options.body_file = path;
        options.resume = c.resume;
        // Asked for in every case, though the digest is compared only where the whole file is
        // expected.
        options.sha256 = true;
        HttpAnswer answer(address, options, c.cap, files);
        // Asked before any head arrives, as the answer decides which Range the request carries.
        // Having no point means asking for the whole body.
        const auto point = answer.resume();
        EXPECT_EQ(point ? std::optional<std::uint64_t>(point->from) : std::nullopt, c.asks);
        if (point) {
            EXPECT_EQ(point->validator, c.kept.validator);
        }

        if (c.interim) {
            answer.status_line("HTTP/1.1 100 Continue");
            // The 100 head lets the transport go on without counting as the answer; the final head
            // then replaces it.
            ASSERT_TRUE(answer.end_of_head()) << "an interim answer is passed over";
        }
        // The second way to start a head, with the number and the reason already apart. A status
        // not listed here is given the reason of a 500, so a new one needs its own branch.
        answer.begin(c.status, c.status == 200   ? "OK"
                               : c.status == 206 ? "Partial Content"
                               : c.status == 304 ? "Not Modified"
                               : c.status == 404 ? "Not Found"
                                                 : "Internal Server Error");
        for (const auto& line : c.headers) answer.header_line(line);
        const bool goes_on = answer.end_of_head();
        EXPECT_EQ(goes_on, c.head_goes_on);
        std::size_t at = c.from;
        while (goes_on && at < c.from + c.sent) {
            // Pieces of 700 do not divide the cap of 5000, so the limit falls inside a piece. With
            // 5001 bytes sent, seven pieces make 4900 and the last one, of 101, goes over by a
            // single byte.
            const std::size_t piece = std::min<std::size_t>(700, c.from + c.sent - at);
            const auto took = answer.take(body.data() + at, piece);
            if (took == HttpAnswer::Take::stop) break;
            if (took == HttpAnswer::Take::held) {
                // The writer is behind: the transport hands the same bytes over once it has caught up.
                ASSERT_TRUE(TestServer::wait_until([&] { return !answer.holding_back(); }));
                // `at` stays where it is, because held bytes were not taken. Moving on would leave
                // a gap in the body.
                continue;
            }
            at += piece;
        }
        // Called after a refusal or a stop as well, so each way of ending goes through the same
        // steps.
        answer.finish_body();
        // The file's writer may still be busy, so neither the outcome nor the disk is looked at
        // before this holds.
        ASSERT_TRUE(TestServer::wait_until([&] { return answer.body_complete(); }));
        EXPECT_EQ(answer.outcome(c.transport_error), c.outcome);
        // Read after the outcome, which settles what may be handed out: 3000 bytes that came
        // before a transport failure count as 0 here.
        EXPECT_EQ(answer.take_body().size(), c.memory);

        const std::string on_disk = read_file(path);
        if (c.file == "whole") {
            EXPECT_TRUE(on_disk == body) << "the file holds " << on_disk.size() << " bytes";
            // A body continued at 2000 must have the digest of all 6000 bytes, not only of the
            // 4000 that this answer brought.
            EXPECT_EQ(answer.body_sha256(), sha256_hex(body.data(), body.size())) << "the kept part is hashed too";
        } else if (c.file == "partial") {
            // `at` moved only for pieces that were taken, so the file must hold exactly those,
            // with none lost and none written twice.
            EXPECT_TRUE(on_disk == body.substr(0, at)) << "the file holds " << on_disk.size() << " bytes";
        } else if (c.file == "kept") {
            EXPECT_TRUE(on_disk == body.substr(0, c.kept.bytes));
        } else {
            EXPECT_EQ(on_disk, c.file);
        }
        // A finished download leaves no record behind; one remains only where there is a part to
        // continue.
        const auto record = read_resume_record(files, path);
        EXPECT_EQ(record ? record->validator : "", c.record);
        if (c.outcome.empty()) {
            // Counts what this answer brought and leaves out the kept part: 4000 for a body
            // resumed at 2000 that ends 6000 long.
            EXPECT_EQ(answer.received(), c.sent);
        }
    }
};

// The order the rows establish is the cap first, then the transport's failure, then the status.
// The cap leads because stopping a body makes the transport fail too, and that message would hide
// the cause.
TEST_F(HttpAnswerTest, WhichFailureWinsAndTheCapsOfABodyInMemory) {
    const std::string cap = "body larger than the limit of 5000 bytes";
    const Case cases[] = {
        {.what = "a body exactly at the cap", .cap = 5000, .headers = {"Content-Length: 5000"}, .size = 5000,
         .sent = 5000, .memory = 5000},
        {.what = "announced beyond the cap: stopped at the head", .cap = 5000, .headers = {"Content-Length: 5001"},
         .head_goes_on = false, .outcome = cap},
        {.what = "no length announced: stopped by the bytes", .cap = 5000, .sent = 5001, .outcome = cap},
        {.what = "announced short, sent long", .cap = 5000, .headers = {"Content-Length: 100"}, .outcome = cap},
        {.what = "an interim answer first", .interim = true, .headers = {"Content-Length: 6000"}, .memory = 6000},
        {.what = "an error's page is its body", .status = 404, .sent = 20, .outcome = "HTTP 404 Not Found",
         .memory = 20},
        {.what = "an error's announced length is not held against it", .cap = 5000, .status = 404,
         .headers = {"Content-Length: 9999"}, .sent = 100, .outcome = "HTTP 404 Not Found", .memory = 100},
        {.what = "the cap wins over an error's status", .cap = 5000, .status = 500,
         .outcome = cap},
        {.what = "the cap wins over the transport's failure its stop caused", .cap = 5000,
         .transport_error = "Failure writing output to destination", .outcome = cap},
        {.what = "a transport failure drops what came", .sent = 3000, .transport_error = "Connection reset by peer",
         .outcome = "Connection reset by peer"},
        {.what = "a transport failure wins over an error's status", .status = 500, .sent = 10,
         .transport_error = "Connection reset by peer", .outcome = "Connection reset by peer"},
        {.what = "a 304 without a body file is no failure", .status = 304, .sent = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
    }
}

// After a refused 206 or a body over the cap, the part and its record are both gone, so a later
// try starts from nothing. A broken connection keeps what came, and an error status leaves the
// earlier part and record as they were, ready to be continued.
TEST_F(HttpAnswerTest, ABodyFileStartsContinuesOrStartsOverByTheResumeRule) {
    const std::string etag = "\"v1\"";
    // The end of a range is inclusive, so this is 4000 bytes and fits a kept part of 2000. Under a
    // cap of 5000 those bytes alone would pass, but 2000 + 4000 = 6000 does not.
    const std::string range = "Content-Range: bytes 2000-5999/6000";
    const Case cases[] = {
        {.what = "a whole body, recorded while it comes", .to_file = true, .resume = true,
         .headers = {"ETag: " + etag, "Content-Length: 6000"}, .file = "whole"},
        {.what = "cut off: what came stays with its record", .to_file = true, .resume = true,
         .headers = {"ETag: " + etag}, .sent = 2500, .transport_error = "Connection reset by peer",
         .outcome = "Connection reset by peer", .file = "partial", .record = etag},
        {.what = "cut off with a weak validator: nothing to resume by", .to_file = true, .resume = true,
         .headers = {"ETag: W/\"v1\""}, .sent = 2500, .transport_error = "Connection reset by peer",
         .outcome = "Connection reset by peer", .file = "partial"},
        {.what = "Last-Modified recorded when there is no strong ETag", .to_file = true, .resume = true,
         .headers = {"Last-Modified: Sat"}, .sent = 100, .transport_error = "Connection reset by peer",
         .outcome = "Connection reset by peer", .file = "partial", .record = "Sat"},
        {.what = "a 206 of the same version at the kept length continues", .to_file = true, .resume = true,
         .kept = {2000, etag}, .status = 206, .headers = {"ETag: " + etag, range, "Content-Length: 4000"},
         .from = 2000, .sent = 4000, .asks = 2000, .file = "whole"},
        {.what = "a 200 instead starts over", .to_file = true, .resume = true, .kept = {2000, etag},
         .headers = {"ETag: " + etag}, .asks = 2000, .file = "whole"},
        {.what = "a 206 of another version is refused", .to_file = true, .resume = true, .kept = {2000, etag},
         .status = 206, .headers = {"ETag: \"v2\"", range}, .from = 2000, .asks = 2000, .head_goes_on = false,
         .outcome = "Failed writing header"},
        {.what = "a 206 starting elsewhere is refused", .to_file = true, .resume = true, .kept = {2000, etag},
         .status = 206, .headers = {"ETag: " + etag, "Content-Range: bytes 0-5999/6000"}, .asks = 2000,
         .head_goes_on = false, .outcome = "Failed writing header"},
        {.what = "a 206 with no validator is refused", .to_file = true, .resume = true, .kept = {2000, etag},
         .status = 206, .headers = {range}, .from = 2000, .asks = 2000, .head_goes_on = false,
         .outcome = "Failed writing header"},
        {.what = "the refusal wins over the transport's failure it caused", .to_file = true, .resume = true,
         .kept = {2000, etag}, .status = 206, .headers = {range}, .from = 2000,
         .transport_error = "Failed writing header (libcurl's own words)", .asks = 2000, .head_goes_on = false,
         .outcome = "Failed writing header"},
        {.what = "a record of another address asks nothing", .to_file = true, .resume = true,
         .kept = {2000, etag, "http://127.0.0.1:1/other.zip"}, .headers = {"ETag: " + etag}, .file = "whole"},
        {.what = "no resume asked: the kept part is not continued", .to_file = true, .kept = {2000, etag},
         .headers = {"ETag: " + etag}, .file = "whole"},
        {.what = "the kept part counts against the cap when announced", .to_file = true, .resume = true, .cap = 5000,
         .kept = {2000, etag}, .status = 206, .headers = {"ETag: " + etag, range, "Content-Length: 4000"},
         .from = 2000, .asks = 2000, .head_goes_on = false, .outcome = "body larger than the limit of 5000 bytes"},
        {.what = "... and as it comes", .to_file = true, .resume = true, .cap = 5000, .kept = {2000, etag},
         .status = 206, .headers = {"ETag: " + etag, range}, .from = 2000, .sent = 4000, .asks = 2000,
         .outcome = "body larger than the limit of 5000 bytes"},
        {.what = "a started-over body does not count the old part", .to_file = true, .resume = true, .cap = 6000,
         .kept = {2000, etag}, .headers = {"ETag: " + etag, "Content-Length: 6000"}, .asks = 2000, .file = "whole"},
        {.what = "a 304 where a body file was asked for is a failure", .to_file = true, .resume = true,
         .status = 304, .sent = 0, .outcome = "HTTP 304 Not Modified"},
        {.what = "an error's status makes no file", .to_file = true, .resume = true, .kept = {2000, etag},
         .status = 500, .sent = 50, .asks = 2000, .outcome = "HTTP 500 Internal Server Error", .file = "kept",
         .record = etag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
    }
}

TEST_F(HttpAnswerTest, ABodyFileThatCannotBeWrittenWinsOverTheTransportAndGoes) {
    HttpRequestOptions options;
    // The folder does not exist, so the file cannot be opened.
    options.body_file = dir / "no-such-folder/game.download";
    HttpAnswer answer(address, options, 10000, files);
    answer.begin(200, "OK");
    ASSERT_TRUE(answer.end_of_head());
    const std::string body = whole(100);
    // The bytes are still accepted. The failure to open comes out only in the outcome, so a
    // transport cannot read success from this result.
    ASSERT_EQ(answer.take(body.data(), body.size()), HttpAnswer::Take::taken);
    answer.finish_body();
    ASSERT_TRUE(TestServer::wait_until([&] { return answer.body_complete(); }));
    // Both failures apply here, and the one about the file must be the one reported.
    const std::string outcome = answer.outcome("Connection reset by peer");
    EXPECT_NE(outcome.find("cannot open"), std::string::npos) << outcome;
}

TEST_F(HttpAnswerTest, NothingIsTakenOnceClosed) {
    HttpRequestOptions options;
    options.body_file = path;
    HttpAnswer answer(address, options, 10000, files);
    answer.begin(200, "OK");
    ASSERT_TRUE(answer.end_of_head());
    // After this the answer no longer takes part in the writing; whoever called close() holds the
    // writer.
    EXPECT_NE(answer.close(), nullptr) << "the writer is handed out";
    const std::string body = whole(100);
    EXPECT_EQ(answer.take(body.data(), body.size()), HttpAnswer::Take::stop);
    answer.begin(200, "OK");
    // The same 200 head went on before the close, so it is the closing that refuses it. A late
    // head cannot open the answer again.
    EXPECT_FALSE(answer.end_of_head());
}

}  // namespace
}  // namespace qm::net
