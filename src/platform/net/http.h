// HTTP GET for the hub: started at once, driven once per frame, never blocking the frame. Connect and stall
// time-outs count frame time (what `pump` is given), so a headless run gives up on a silent server after the
// same number of frames on every machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

struct HttpOptions {
    double connect_timeout_seconds = 15;  // no response header by then: failed
    double stall_timeout_seconds = 20;    // no new byte for this long: failed
    // The cap of a request that names none of its own (see HttpRequestOptions::max_body_bytes).
    std::uint64_t max_body_bytes = std::uint64_t{1} << 30;
};

// What one request may receive and where its body goes.
struct HttpRequestOptions {
    // Most body bytes accepted, counted as they arrive whatever the headers announce; a longer body fails
    // the request ("body larger than the limit of N bytes"). 0: the client's HttpOptions::max_body_bytes.
    std::uint64_t max_body_bytes = 0;
    // When set, the body is written to this file as it arrives, never held in memory (body() stays empty);
    // done() shows only once the file is complete on disk.
    std::string body_file;
    // With body_file: a partial file left by an interrupted request for the same address is continued with a
    // Range request, validated by the ETag or Last-Modified the server gave; a server that sends the whole
    // body instead starts it over. Kept beside the file in body_file + ".resume".
    bool resume = false;
    // Computes the body's SHA-256 as it streams in (see body_sha256()).
    bool sha256 = false;
    // For a stream read as it arrives (take_body while running): once this many bytes wait untaken, the
    // transfer holds off reading until they are taken, so a server cannot make the reader hold more than
    // about this much whatever it sends between two takes. 0: no bound (the body is wanted whole).
    std::uint64_t max_unread_bytes = 0;
    // Request header lines of the caller's ("If-None-Match: ...").
    std::vector<std::string> headers;
};

class HttpRequest {
public:
    virtual ~HttpRequest() = default;
    virtual const std::string& url() const = 0;
    virtual bool done() const = 0;
    // 0..1: bytes received over the announced length; 0 while the length is unknown; 1 once done.
    virtual float progress() const = 0;
    // Empty on success. Transport failures, time-outs and an HTTP status of 400 or more (the text names the
    // status, e.g. "HTTP 404 Not Found") are errors.
    virtual const std::string& error() const = 0;
    virtual int status() const = 0;  // the HTTP status, 0 when none arrived
    // The body once done (empty before: it is received on another thread).
    virtual const std::vector<std::uint8_t>& body() const = 0;
    virtual std::string text() const = 0;
    // Moves the body out (the request keeps an empty one), so a large download is not held twice. While the
    // transfer runs it hands over what has come so far, which is how a stream is read as it arrives.
    virtual std::vector<std::uint8_t> take_body() = 0;
    // Lowercase hex SHA-256 of the whole body (a resumed one included), once done; empty unless asked for.
    virtual std::string body_sha256() const = 0;
    // A header of the final response by name (any letter case); empty when it was not sent.
    virtual std::string header(const std::string& name) const {
        (void)name;
        return {};
    }
};

class Http {
public:
    virtual ~Http() = default;
    // Starts a GET. Dropping the last reference to the request aborts and releases the transfer.
    // Only http and https addresses are fetched; anything else fails in a later pump.
    virtual std::shared_ptr<HttpRequest> get(const std::string& url, const HttpRequestOptions& options) = 0;
    std::shared_ptr<HttpRequest> get(const std::string& url) { return get(url, HttpRequestOptions{}); }
    // Once per frame: takes in how far every transfer has come without blocking (bodies are received off
    // the main thread) and counts `frame_seconds` against the time-outs. Progress, status, headers and
    // completion become visible to callers only at a pump.
    virtual void pump(double frame_seconds) = 0;
    virtual bool in_flight() const = 0;
    // Headless runs only: blocks until each transfer in flight has made progress (new bytes, completion or
    // an error) or `max_ms` have passed, so scripts see the same outcome on fast and slow machines.
    virtual void wait_for_progress(int max_ms) = 0;
    // Headless runs only: blocks until each transfer in flight has taken in everything its server has sent so
    // far (no byte for `quiet_ms`, and then one more look at the connection that finds nothing either), has
    // its outcome, or `max_ms` have passed. What a frame sees then does not depend on the machine's pace.
    virtual void wait_until_drained(int quiet_ms, int max_ms) = 0;
};

// A header value kept from a server (a validator) that may go back as a request header line: nothing in it
// could end the line.
inline bool header_value_safe(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// The request lines that ask a server to answer 304 Not Modified while the copy it validated is current
// (validators that could end a line are left out).
inline std::vector<std::string> conditional_headers(const std::string& etag, const std::string& last_modified) {
    std::vector<std::string> lines;
    if (!etag.empty() && header_value_safe(etag)) lines.push_back("If-None-Match: " + etag);
    if (!last_modified.empty() && header_value_safe(last_modified)) lines.push_back("If-Modified-Since: " + last_modified);
    return lines;
}
inline constexpr int http_not_modified = 304;

// libcurl's multi interface behind the Http interface. `on_moved` (may be empty) is called on the client's
// transfer thread whenever a transfer has moved (a whole head, body bytes, its end), so that a reader that
// pumps only when there is something to take can be woken; it runs on that thread, so it may only hand a
// wake-up to the reader's own loop.
std::unique_ptr<Http> make_curl_http(HttpOptions options, std::function<void()> on_moved = {});

}  // namespace qm
