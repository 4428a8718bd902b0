// quillmoor-content from the outside, spoken to byte for byte: how it answers Range headers, who may push,
// what a stream that comes back is sent, what goes into the addresses it hands out, and what it refuses to
// start with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "browser/content_server.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "tools/raw_http.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Builds a whole GET request as raw text. "more" must be complete header lines, each ending in
// CRLF, because the CRLF added after it is the blank line that ends the header. With nothing in
// "more", that blank line follows "Connection: close" directly.
std::string get(const std::string& path, const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + more + "\r\n";
}

// The Content-Length is taken from the body itself, so "hello" is announced as 5 bytes and the two
// cannot drift apart. As in get(), "more" must be whole lines ending in CRLF: it stands before the
// blank line, and the body comes right after that.
std::string post(const std::string& path, const std::string& body, const std::string& more = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + more + "\r\n" + body;
}

// Wraps a value in single quotes for the command lines given to run_command, so that blanks in a
// path do not split it into two arguments. The value itself must hold no single quote, which would
// end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// One server holds a 1000-byte file and each row of the table is a request of its own. The rows
// fall into three groups: a usable range gives 206 and a slice, a well-formed range that selects
// no byte gives 416, and a header that is malformed, uses another unit, asks for separate pieces
// or lists too many ranges is passed over, giving 200 and the whole file.
TEST(ContentServerRanges, EachRangeHeaderIsAnsweredAsTheStandardSays) {
    TempDir root;
    std::string body;
    // Neighbouring bytes differ, so a slice that is off by one place does not compare equal. Byte
    // 900, for example, is 'q', since 900 % 26 is 16, and byte 901 is 'r'.
    for (int i = 0; i < 1000; ++i) body += static_cast<char>('a' + i % 26);
    write_file(root / "file.bin", body);
    ContentServer server(root.path(), root / "port");
    ASSERT_TRUE(server.up());
    std::string many = "bytes=";
    // Joined, these would be the single range 0-0 and a 206 of one byte. The table expects 200
    // instead, so it is the number of ranges that decides here and not what they add up to. The
    // value is 8005 characters long, which the server must still accept as a header line.
    for (int i = 0; i < 2000; ++i) many += i ? ",0-0" : "0-0";  // the same byte, which would join into one range
    const std::string unsatisfiable = "bytes */1000";

    // Rows for 416 and 200 leave out the last two fields, which then stay 0 and are not used. For
    // a 206, "first" and "length" say in numbers what the Content-Range says in text: "bytes=-100"
    // of 1000 bytes starts at 1000 - 100 = 900 and runs for 100, and "bytes=10-5000" is cut at
    // byte 999, leaving 990.
    struct Case {
        const char* what;
        std::string range;
        int status;
        std::string content_range;  // empty: none
        std::uint64_t first = 0, length = 0;  // the part of the body sent (206)
    } cases[] = {
        {"a first range", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"from a position to the end", "bytes=900-", 206, "bytes 900-999/1000", 900, 100},
        {"the last bytes", "bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"a suffix longer than the body", "bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
        {"a last position past the end", "bytes=10-5000", 206, "bytes 10-999/1000", 10, 990},
        {"a last position past 64 bits", "bytes=0-99999999999999999999999", 206, "bytes 0-999/1000", 0, 1000},
        {"a suffix past 64 bits", "bytes=-99999999999999999999999", 206, "bytes 0-999/1000", 0, 1000},
        {"the unit in capitals", "Bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
        {"two touching ranges, joined", "bytes=0-4,5-9", 206, "bytes 0-9/1000", 0, 10},
        {"overlapping ranges, joined", "bytes=0-4, 2-8", 206, "bytes 0-8/1000", 0, 9},
        {"one range outside, one inside", "bytes=5000-6000,5-6", 206, "bytes 5-6/1000", 5, 2},
        {"a first position at the end", "bytes=1000-", 416, unsatisfiable},
        {"a first position past 64 bits", "bytes=99999999999999999999999-", 416, unsatisfiable},
        {"an empty suffix", "bytes=-0", 416, unsatisfiable},
        {"every range outside", "bytes=1000-1005,2000-", 416, unsatisfiable},
        {"last before first", "bytes=5-2", 200, ""},
        {"not numbers", "bytes=abc", 200, ""},
        {"no dash", "bytes=5", 200, ""},
        {"nothing after the unit", "bytes=", 200, ""},
        {"another unit", "items=0-5", 200, ""},
        {"a space inside a range", "bytes=0 - 5", 200, ""},
        {"a negative first position", "bytes=-5-10", 200, ""},
        {"ranges apart (sent whole)", "bytes=0-4,10-14", 200, ""},
        {"two thousand ranges", many, 200, ""},
    };
    for (const Case& c : cases) {
        // The range is cut to 60 characters so that a failure in the row of two thousand ranges
        // does not print all of them.
        SCOPED_TRACE(std::string(c.what) + ": " + c.range.substr(0, 60));
        const RawAnswer a = raw_request(server.port(), get("/file.bin", "Range: " + c.range + "\r\n"));
        EXPECT_EQ(a.status, c.status);
        // A missing header reads as an empty string here, which is how the 200 rows demand that no
        // Content-Range is sent. The names in the map are looked up in small letters.
        EXPECT_EQ(a.headers.contains("content-range") ? a.headers.at("content-range") : "", c.content_range);
        // The body follows from the status: all of the file for 200, the slice for 206, and
        // nothing at all for 416.
        const std::string sent = c.status == 200 ? body : c.status == 206 ? body.substr(c.first, c.length) : "";
        // Compared inside EXPECT_TRUE so that a failure prints the size of the answer and not up
        // to a thousand bytes of it twice.
        EXPECT_TRUE(a.body == sent) << a.body.size() << " bytes";
    }

    // A range with an If-Range that names another body, and a HEAD with a range: the whole body's answer.
    const RawAnswer stale = raw_request(server.port(), get("/file.bin", "Range: bytes=2000-\r\nIf-Range: \"old\"\r\n"));
    // Taken alone, "bytes=2000-" lies past the end and would give 416. The 200 shows that If-Range
    // is weighed first, and that a tag which does not match drops the Range header before its
    // positions are looked at.
    EXPECT_EQ(stale.status, 200);
    EXPECT_TRUE(stale.body == body);
    // Written out by hand because get() can only ask with GET. The length must be that of the
    // whole file, 1000, and not the 2 bytes the range names.
    const RawAnswer head = raw_request(server.port(), "HEAD /file.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.at("content-length"), "1000");
    // An empty file: a suffix asks for all of nothing.
    write_file(root / "empty.bin", "");
    EXPECT_EQ(raw_request(server.port(), get("/empty.bin", "Range: bytes=-5\r\n")).status, 200);
    // A first position must lie below the length, and with a length of 0 even position 0 does not.
    // So this is 416, while the suffix form above is answered with 200.
    EXPECT_EQ(raw_request(server.port(), get("/empty.bin", "Range: bytes=0-\r\n")).status, 416);
}

// A file kept compressed beside itself goes out in the coding the client takes, as its own body: its own
// tag, ranges of its own bytes, and "Vary" on every answer for it; a copy older than its file, a body made
// from a file and a file without copies go out plain.
TEST(ContentServerCodings, ACopyBesideTheFileIsSentInTheCodingTheClientTakes) {
    TempDir root, web;
    // Of one length and one time, so that only the coding tells the bodies' tags apart (a range of one spliced
    // onto another would be a corrupt file).
    const std::string plain = "function play() { return 'the plain body'; }\n";
    const std::string gz = ("\x1f\x8b stands in for gzip" + std::string(64, '.')).substr(0, plain.size());
    const std::string brotli = ("stands in for brotli" + std::string(64, '.')).substr(0, plain.size());
    const auto when = std::filesystem::file_time_type::clock::now();
    // The same three files go into the content folder and the page folder, so that one set of
    // expected bodies serves for both "/app.js" and "/web/app.js". The names begin with a slash
    // because they are simply appended to the folder's path.
    for (const std::string& dir : {root.path(), web.path()}) {
        for (const auto& [name, body] : {std::pair{"/app.js", plain}, {"/app.js.gz", gz}, {"/app.js.br", brotli}}) {
            write_file(dir + name, body);
            // The three writes would otherwise leave three different times. With equal times the
            // copies must still count as current, since the cases below expect them to be sent:
            // only a copy older than its file is passed over.
            std::filesystem::last_write_time(dir + name, when);
        }
    }
    write_file(root / "bare.txt", plain);
    write_file(root / "remote-config.json", R"({"First_Zip": "{{base}}/packages/Game1.zip"})");
    // This copy and the one of index.html below are written after their files, so they are not
    // stale. If they are not sent, it is because the server fills in the body of these two files,
    // which a copy made beforehand cannot contain.
    write_file(root / "remote-config.json.gz", "a copy of the unfilled file");
    write_file(web / "index.html", "<html><!--qm-settings--></html>");
    write_file(web / "index.html.br", "a copy of the unfilled shell");
    ContentServer server(root.path(), root / "port", {"--web", web.path()});
    ASSERT_TRUE(server.up());
    auto ask = [&](const std::string& path, const std::string& more) {
        return raw_request(server.port(), get(path, more));
    };
    // Gives "(none)" for a header that is not there, so that absence can be written in the table
    // as an expected value and is not confused with a header that is present but empty. The name
    // must be in small letters.
    auto header = [](const RawAnswer& a, const char* name) {
        return a.headers.contains(name) ? a.headers.at(name) : std::string("(none)");
    };
    // The tags are learned from the server rather than written down, as the conditional requests
    // below must quote them exactly. Were no tags sent, all three would read "(none)" and the
    // comparisons below would fail.
    const std::string plain_tag = header(ask("/app.js", ""), "etag");
    const std::string br_tag = header(ask("/app.js", "Accept-Encoding: br\r\n"), "etag");
    const std::string gzip_tag = header(ask("/app.js", "Accept-Encoding: gzip\r\n"), "etag");
    EXPECT_NE(plain_tag, br_tag);
    EXPECT_NE(plain_tag, gzip_tag);
    EXPECT_NE(br_tag, gzip_tag);

    struct Case {
        const char* what;
        std::string path, ask;
        int status;
        std::string coding, body, vary = "Accept-Encoding", content_range = "(none)";
    } cases[] = {
        {"no Accept-Encoding", "/app.js", "", 200, "(none)", plain},
        {"what browsers send", "/app.js", "Accept-Encoding: gzip, deflate, br\r\n", 200, "br", brotli},
        {"gzip only", "/app.js", "Accept-Encoding: gzip\r\n", 200, "gzip", gz},
        {"brotli refused", "/app.js", "Accept-Encoding: br;q=0, gzip\r\n", 200, "gzip", gz},
        {"every coding refused", "/app.js", "Accept-Encoding: gzip;q=0, br;q=0\r\n", 200, "(none)", plain},
        {"two fields, read as one list", "/app.js", "Accept-Encoding: identity;q=0.1\r\nAccept-Encoding: gzip\r\n",
         200, "gzip", gz},
        {"the page folder's files too", "/web/app.js", "Accept-Encoding: br\r\n", 200, "br", brotli},
        {"a range of the encoded bytes", "/app.js", "Accept-Encoding: br\r\nRange: bytes=2-5\r\n", 206, "br",
         brotli.substr(2, 4), "Accept-Encoding", "bytes 2-5/" + std::to_string(brotli.size())},
        {"If-Range naming the plain body: the whole encoded one", "/app.js",
         "Accept-Encoding: br\r\nRange: bytes=2-5\r\nIf-Range: " + plain_tag + "\r\n", 200, "br", brotli},
        {"If-Range naming the encoded body", "/app.js",
         "Accept-Encoding: br\r\nRange: bytes=2-5\r\nIf-Range: " + br_tag + "\r\n", 206, "br", brotli.substr(2, 4),
         "Accept-Encoding", "bytes 2-5/" + std::to_string(brotli.size())},
        {"a range past the encoded bytes", "/app.js", "Accept-Encoding: gzip\r\nRange: bytes=1000-\r\n", 416, "gzip",
         "", "Accept-Encoding", "bytes */" + std::to_string(gz.size())},
        {"revalidating the encoded body", "/app.js", "Accept-Encoding: br\r\nIf-None-Match: " + br_tag + "\r\n", 304,
         "br", ""},
        {"the plain body's tag is not the encoded one's", "/app.js",
         "Accept-Encoding: br\r\nIf-None-Match: " + plain_tag + "\r\n", 200, "br", brotli},
        {"a file without copies", "/bare.txt", "Accept-Encoding: gzip, br\r\n", 200, "(none)", plain, "(none)"},
        {"the configuration is filled in, not its copy", "/remote-config.json", "Accept-Encoding: gzip\r\n", 200,
         "(none)", R"({"First_Zip": ")" + server.base() + R"(/packages/Game1.zip"})", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer a = ask(c.path, c.ask);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(header(a, "content-encoding"), c.coding);
        EXPECT_EQ(header(a, "vary"), c.vary);
        EXPECT_EQ(header(a, "content-range"), c.content_range);
        EXPECT_EQ(a.body, c.body);
    }
    const RawAnswer shell = ask("/web/", "Accept-Encoding: br\r\n");
    EXPECT_EQ(header(shell, "content-encoding"), "(none)");
    // The name of this setting is in neither index.html nor its copy, so finding it proves that
    // the server filled in the placeholder before sending the page.
    EXPECT_NE(shell.body.find("content_base_url"), std::string::npos) << shell.body;
    const RawAnswer head =
        raw_request(server.port(), "HEAD /app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n");
    // The plain file and the copy have the same length, so it is the Content-Encoding below that
    // shows which of the two the HEAD describes. The type comes from the file that was asked for,
    // app.js, and not from the ending .gz.
    EXPECT_EQ(header(head, "content-length"), std::to_string(gz.size()));
    EXPECT_EQ(header(head, "content-encoding"), "gzip");
    EXPECT_EQ(header(head, "content-type"), "text/javascript; charset=utf-8");

    // The file written again after its copies (a build that has not compressed it yet): the copies are stale.
    std::filesystem::last_write_time(root / "app.js", std::filesystem::last_write_time(root / "app.js.gz") +
                                                          std::chrono::seconds(5));
    // The file's bytes have not changed, only its time, now 5 seconds after that of the copies.
    // The plain answer therefore rests on the comparison of times alone.
    const RawAnswer stale = ask("/app.js", "Accept-Encoding: gzip, br\r\n");
    EXPECT_EQ(header(stale, "content-encoding"), "(none)");
    EXPECT_EQ(stale.body, plain);
}

// Two servers run over the same folder, one after the other: the first is given the secret, the
// second is not. The first shows which header opens the push channel, over a raw connection and
// through the push command; the second shows that without a secret nothing opens it.
TEST(ContentServerPush, APushMessageNeedsTheSecretAndNothingElse) {
    TempDir root;
    const std::string secret_file = write_push_secret(root.path());
    const std::string secret = read_push_secret(secret_file);
    {
        ContentServer server(root.path(), root / "port", {"--secret-file", secret_file});
        ASSERT_TRUE(server.up());
        // The near misses matter most: a secret one character short or one too long must fail just
        // like a wrong one, so a comparison that stops at the shorter of the two would be caught.
        // The scheme's name may be in capitals or small letters, but it has to be Bearer.
        struct Case {
            const char* what;
            std::string authorization;  // the header line, or empty
            int status;
        } cases[] = {
            {"no Authorization", "", 401},
            {"a wrong secret", "Authorization: Bearer wrong\r\n", 401},
            {"the secret less its last character",
             "Authorization: Bearer " + secret.substr(0, secret.size() - 1) + "\r\n", 401},
            {"the secret and more", "Authorization: Bearer " + secret + "x\r\n", 401},
            {"the secret as Basic", "Authorization: Basic " + secret + "\r\n", 401},
            {"the secret", "Authorization: Bearer " + secret + "\r\n", 200},
            {"the secret, the scheme in small letters", "Authorization: bearer " + secret + "\r\n", 200},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const RawAnswer a = raw_request(server.port(), post("/push/app-a", "hello", c.authorization));
            EXPECT_EQ(a.status, c.status);
            const auto challenge = a.headers.find("www-authenticate");
            // HTTP wants a 401 to carry a challenge that names the scheme. The other direction is
            // checked too: an accepted push must not have the header.
            EXPECT_EQ(challenge == a.headers.end() ? "" : challenge->second, c.status == 401 ? "Bearer" : "");
            // Every refusal has the same text, whether the secret was missing, wrong or almost
            // right, so the answer gives no hint of how close a guess came. The count is 0 because
            // no stream is open on app-a.
            EXPECT_EQ(a.body, c.status == 200 ? R"({"delivered_to":0})" : "a push message needs the server's secret\n");
        }
        EXPECT_EQ(raw_request(server.port(), get("/push-secret")).status, 404) << "the secret file is in the root";
        // The same command runs with and without --secret-file. Success is exit status 0 with the
        // count on standard output; a refusal by the server is status 1 with the HTTP status on
        // the error output.
        const std::string push = quoted(QM_CONTENT_SERVER) + " push --server " + server.base() + " --app-id app-a";
        const CommandRun with = run_command(push + " --secret-file " + quoted(secret_file) + " hello");
        EXPECT_EQ(with.status, 0) << with.err;
        EXPECT_EQ(with.out, "delivered to 0 streams\n");
        const CommandRun without = run_command(push + " hello");
        EXPECT_EQ(without.status, 1);
        EXPECT_NE(without.err.find("the server refused the message: 401"), std::string::npos) << without.err;
        // The server is stopped before its log is read, so that the search covers the whole run,
        // including the refused and accepted pushes above. The log lies beside the port file,
        // under its name with ".log" added.
        server.stop();
        EXPECT_EQ(read_file(root / "port.log").find(secret), std::string::npos) << "the secret is never logged";
    }
    // Without a secret, every push is refused, and the log says so once.
    ContentServer open_server(root.path(), root / "port2");
    ASSERT_TRUE(open_server.up());
    EXPECT_EQ(raw_request(open_server.port(), post("/push/app-a", "hello")).status, 401);
    // An empty token must not be taken as equal to a secret that was never set. The next request
    // offers the first server's secret, which this one was not told about although the file still
    // lies in its root.
    EXPECT_EQ(raw_request(open_server.port(), post("/push/app-a", "hello", "Authorization: Bearer \r\n")).status, 401);
    EXPECT_EQ(raw_request(open_server.port(), post("/push/app-a", "hello", "Authorization: Bearer " + secret + "\r\n"))
                  .status,
              401);
    open_server.stop();
    const std::string log = read_file(root / "port2.log");
    const std::string said = "every push message is refused";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    // Three pushes were refused above, yet the sentence may stand in the log only once. The second
    // search starts one character after the first match, so it finds only a further occurrence.
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << log;
}

// The push command against another publisher: it sends the secret, asks for JSON, and reads the count of
// subscribers from that publisher's answer.
TEST(ContentServerPush, TheCommandReadsAnotherPublishersAnswer) {
    TempDir root;
    const std::string secret_file = write_push_secret(root.path());
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, which lets the system choose a free one. getsockname then writes the
    // chosen port back into this structure, from where the command's URL takes it. The socket
    // listens before the thread starts, so a connection that comes before accept() waits in the
    // queue.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string asked;
    std::thread publisher([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        // A request may arrive in several pieces, so reading goes on until the message "hello" has
        // come, or until the peer closes or an error occurs. The message is the body and follows
        // the header, so by then the header lines checked below have been received as well.
        for (ssize_t n; asked.find("hello") == std::string::npos && (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;)
            asked.append(buffer, static_cast<std::size_t>(n));
        // Only "subscribers" is 3, while the other counts are 1, so a command that read the wrong
        // field would print "delivered to 1 streams". The status below is 201, which the command
        // must take as success just like 200.
        const std::string body = R"({"messages": 1, "requested": 1, "subscribers": 3, "last_message_id": "1:0"})";
        const std::string answer = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(c);
    });
    const CommandRun run = run_command(quoted(QM_CONTENT_SERVER) + " push --server http://127.0.0.1:" +
                                       std::to_string(ntohs(address.sin_port)) + " --app-id app-a --secret-file " +
                                       quoted(secret_file) + " hello");
    // The thread writes to "asked", so it has to be finished before the checks below read that
    // string.
    publisher.join();
    ::close(listener);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "delivered to 3 streams\n");
    EXPECT_NE(asked.find("Authorization: Bearer " + read_push_secret(secret_file) + "\r\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Accept: application/json\r\n"), std::string::npos) << asked;
}

// Five messages are pushed around one stream that closes after the second. What later streams
// receive then depends on the id they bring: none starts with what comes next, a known id
// continues after that message, and an unknown id gets everything still held.
TEST(ContentServerPush, AStreamThatComesBackWithItsLastIdGetsWhatItMissed) {
    TempDir root;
    const std::string secret_file = write_push_secret(root.path());
    ContentServer server(root.path(), root / "port", {"--secret-file", secret_file});
    ASSERT_TRUE(server.up());
    const std::string auth = "Authorization: Bearer " + read_push_secret(secret_file) + "\r\n";
    auto push = [&](const std::string& text) { return raw_request(server.port(), post("/push/app-a", text, auth)); };
    // Returns only once the server has written ": connected", so the stream is counted by the time
    // a push follows. Without that wait the "delivered_to" figures below would depend on timing.
    auto open = [&](RawConnection& c, const std::string& more, const std::string& query = "") {
        return c.send("GET /push/app-a/events" + query + " HTTP/1.1\r\nHost: x\r\n" + more + "\r\n") &&
               c.read_until(": connected", 10000);
    };
    ASSERT_EQ(push("one").status, 200);  // before any stream: held
    std::string second_id;
    {
        RawConnection first(server.port());
        ASSERT_TRUE(open(first, ""));
        EXPECT_EQ(push("two").body, R"({"delivered_to":1})");
        ASSERT_TRUE(first.read_until("data: two\n", 10000)) << first.seen;
        // Takes the text between the last "id: " and the end of its line. The 4 is the length of
        // "id: ", skipped at the start and taken off the length again. The block's end then closes
        // this stream, so "three" and "four" are pushed while nobody listens.
        const auto id_at = first.seen.rfind("id: ");
        second_id = first.seen.substr(id_at + 4, first.seen.find('\n', id_at) - id_at - 4);
        EXPECT_EQ(first.seen.find("data: one"), std::string::npos) << "a new stream starts with what comes next";
    }
    ASSERT_EQ(push("three").status, 200);
    ASSERT_EQ(push("four").status, 200);

    RawConnection back(server.port()), stranger(server.port()), by_query(server.port());
    ASSERT_TRUE(open(back, "Last-Event-ID: " + second_id + "\r\n"));
    ASSERT_TRUE(open(stranger, "Last-Event-ID: 12345\r\n"));  // an id of an earlier run
    ASSERT_TRUE(open(by_query, "", "?last_event_id=" + second_id));  // a browser's new EventSource
    // The count is 3, so the first stream, closed above, is no longer among the receivers. "five"
    // is also the end mark: once a stream has read it, whatever was replayed before it is in
    // "seen".
    EXPECT_EQ(push("five").body, R"({"delivered_to":3})");
    ASSERT_TRUE(back.read_until("data: five\n", 10000)) << back.seen;
    ASSERT_TRUE(stranger.read_until("data: five\n", 10000)) << stranger.seen;
    ASSERT_TRUE(by_query.read_until("data: five\n", 10000)) << by_query.seen;
    // Collects the text of each data line in the order received, each followed by a blank. In
    // "data: three\n" the line ends at 11, and 11 - 0 - 6 leaves the 5 letters of "three".
    // Comparing the whole string catches a message that is lost, repeated or out of order.
    auto order = [](const std::string& seen) {
        std::string texts;
        for (auto at = seen.find("data: "); at != std::string::npos; at = seen.find("data: ", at + 1))
            texts += seen.substr(at + 6, seen.find('\n', at) - at - 6) + " ";
        return texts;
    };
    EXPECT_EQ(order(back.seen), "three four five ");
    EXPECT_EQ(order(by_query.seen), "three four five ");
    EXPECT_EQ(order(stranger.seen), "one two three four five ");
}

TEST(ContentServerAddress, TheHostHeaderNeverGoesIntoAnAnswer) {
    TempDir root, web;
    write_file(root / "remote-config.json", R"({"First_Zip": "{{base}}/packages/Game1.zip"})");
    write_file(web / "index.html", "<html><!--qm-settings--></html>");
    const std::string evil = "Host: evil.example:80\r\n";
    // Writes the request itself instead of using get(), which puts in a Host header of its own.
    auto ask = [&](int port, const std::string& path) {
        return raw_request(port, "GET " + path + " HTTP/1.1\r\n" + evil + "Connection: close\r\n\r\n").body;
    };
    {
        ContentServer loopback(root.path(), root / "port", {"--web", web.path()});
        ASSERT_TRUE(loopback.up());
        EXPECT_EQ(ask(loopback.port(), "/remote-config.json"),
                  R"({"First_Zip": ")" + loopback.base() + R"(/packages/Game1.zip"})");
        const std::string shell = ask(loopback.port(), "/web/");
        EXPECT_NE(shell.find(R"("content_base_url":")" + loopback.base() + "\""), std::string::npos) << shell;
        EXPECT_EQ(shell.find("evil"), std::string::npos) << shell;
    }
    // On every address, with the address the hubs reach it at.
    ContentServer everywhere(root.path(), root / "port2", {"--listen", "0.0.0.0", "--base", "http://games.example:8765/"});
    ASSERT_TRUE(everywhere.up());
    // The address comes from --base as it was given, with its port 8765 and not the one the server
    // listens on. The slash at its end is dropped, or the result would read "8765//packages".
    EXPECT_EQ(ask(everywhere.port(), "/remote-config.json"),
              R"({"First_Zip": "http://games.example:8765/packages/Game1.zip"})");
}

// With the page, the server is also the games' and the ads' origins: each serves the frames' host files and
// the content folder, never the hub's page, and answers as a page of another origin may embed; the page is
// told both.
TEST(ContentServerOrigins, TheFramesOriginsServeTheirHostFilesAndNotTheHubsPage) {
    TempDir root, web;
    write_file(root / "remote-config.json", "{}");
    fs::create_directories(root / "pages/Game1");
    write_file(root / "pages/Game1/index.html", "<p>level one</p>");
    write_file(web / "index.html", "<html><!--qm-settings--></html>");
    // Each host file holds just its own name. The table asks for all three, on the hub's origin
    // and on both of the frames' origins.
    for (const char* name : {"play.html", "play.js", "play-sw.js"}) write_file(web / name, name);
    ContentServer server(root.path(), root / "port", {"--web", web.path()});
    ASSERT_TRUE(server.up());
    const std::string shell = raw_request(server.port(), "GET /web/ HTTP/1.1\r\nConnection: close\r\n\r\n").body;
    auto port_of = [&](const std::string& key) {
        const std::string at = "\"" + key + "\":\"http://127.0.0.1:";
        const std::size_t from = shell.find(at);
        return from == std::string::npos ? 0 : std::atoi(shell.c_str() + from + at.size());
    };
    const int games = port_of("game_origin"), ads = port_of("ad_origin");
    ASSERT_GT(games, 0) << shell;
    ASSERT_GT(ads, 0) << shell;
    // An origin is scheme, host and port. All of these share the scheme and the host, so only
    // different ports keep the games, the ads and the hub apart in a browser.
    EXPECT_NE(games, ads);
    EXPECT_NE(games, server.port());
    struct Case {
        const char* path;
        int hub, frames;  // the status on the hub's origin, and on each frames' origin
    } cases[] = {
        {"/web/play.html", 404, 200}, {"/web/play-sw.js", 404, 200}, {"/web/play.js", 404, 200},
        {"/web/", 200, 404},          {"/web/index.html", 200, 404}, {"/pages/Game1/index.html", 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string ask = std::string("GET ") + c.path + " HTTP/1.1\r\nConnection: close\r\n\r\n";
        const RawAnswer hub = raw_request(server.port(), ask);
        EXPECT_EQ(hub.status, c.hub);
        // The hub's page is its own; the content, pictures included, shows in frames of other origins.
        EXPECT_EQ(hub.headers.count("cross-origin-resource-policy") ? hub.headers.at("cross-origin-resource-policy") : "",
                  std::string(c.path).starts_with("/web/") ? "same-origin" : "cross-origin");
        // Both origins must behave alike. The policy header is checked whatever the status, so
        // their 404 answers have to carry it too, as do the hub's own refusals above.
        for (int port : {games, ads}) {
            const RawAnswer answer = raw_request(port, ask);
            EXPECT_EQ(answer.status, c.frames) << port;
            EXPECT_EQ(answer.headers.count("cross-origin-resource-policy") ? answer.headers.at("cross-origin-resource-policy")
                                                                           : "",
                      "cross-origin");
        }
    }
    // Neither the house-ad network nor the push channel is theirs.
    EXPECT_EQ(raw_request(games, "GET /ads/a/init?game_id=x HTTP/1.1\r\nConnection: close\r\n\r\n").status, 404);
    // No secret is sent, yet the answer is 405 and not the 401 that the hub's origin gives: here
    // the push is turned away as a method, before any question of who may push.
    EXPECT_EQ(raw_request(games, post("/push/app-a", "hi", "")).status, 405);
}

TEST(ContentServerStart, WhatItRefusesToStartWithAndWhatItsHelpLists) {
    TempDir root;
    write_file(root / "empty-secret", "\n  \n");
    // Tests two rules at once when the last server below reads it: the blanks around "s3cret" are
    // cut off, and the second line is not part of the secret.
    write_file(root / "secret", "  s3cret \nsecond line\n");
    // The port file named here must not come into being: the loop takes its absence as proof that
    // the server gave up before it listened. All rows can share the name for that reason.
    const std::string server = quoted(QM_CONTENT_SERVER) + " --root " + quoted(root.path()) + " --port-file " +
                               quoted(root / "never");
    struct Case {
        const char* what;
        std::string args;
        const char* says;
    } cases[] = {
        {"every address without --base", "--listen 0.0.0.0", "needs --base URL"},
        {"a LAN address without --base", "--listen 192.0.2.1", "needs --base URL"},
        {"a base that is not an address", "--base 'javascript:alert(1)'", "is not an http:// or https:// address"},
        {"an unreadable secret file", "--secret-file " + quoted(root / "missing"), "cannot read"},
        {"an empty secret file", "--secret-file " + quoted(root / "empty-secret"), "holds no secret"},
        {"the frames' origins without their address beside --base",
         "--web " + quoted(root.path()) + " --base http://games.example:8765", "origin needs its address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandRun run = run_command(server + " " + c.args);
        // Bad options end with status 2, which sets them apart from the status 1 of a push that
        // the server refused.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "never")) << "it did not listen";
    }
    const CommandRun help = run_command(quoted(QM_CONTENT_SERVER) + " --help");
    EXPECT_EQ(help.status, 0);
    // Each option is looked for at the start of a line, after two blanks, so a mention inside
    // another option's description does not count. "--port " has a blank at its end because the
    // line for "--port-file" would otherwise satisfy it.
    for (const char* option : {"--root", "--listen", "--port ", "--port-file", "--base", "--secret-file", "--settings",
                               "--sheet-id", "--sheet-key", "--sheet-value", "--ads", "--web", "--game-listen",
                               "--ad-listen", "--game-port", "--ad-port", "--game-base", "--ad-base", "--help"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << help.out;
    EXPECT_NE(help.out.find("quillmoor-content push"), std::string::npos) << help.out;
    const CommandRun push_help = run_command(quoted(QM_CONTENT_SERVER) + " push --help");
    EXPECT_EQ(push_help.status, 0);
    for (const char* option : {"--server", "--settings", "--app-id", "--secret-file", "--help"})
        EXPECT_NE(push_help.out.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << push_help.out;

    // The secret is the first line, without the blanks around it.
    ContentServer started(root.path(), root / "port", {"--secret-file", root / "secret"});
    ASSERT_TRUE(started.up());
    EXPECT_EQ(raw_request(started.port(), post("/push/app-a", "hi", "Authorization: Bearer s3cret\r\n")).status, 200);
}

}  // namespace
}  // namespace qm::test
