// How every HTTP client of ours takes a response, whatever moves its bytes: the head read line by line, the
// body capped as it arrives (whatever the head announced), a streamed body started, continued or started
// over by the resume rule, and the outcome of the whole, with one order of which failure wins and one text
// for each. The transport (libcurl's callbacks natively, the fetch glue in the web build) feeds it what
// arrives, does what it answers (go on, hold the bytes back, stop) and asks it for the outcome once the
// transfer has ended. Not thread-safe: a transport that feeds it on another thread keeps it behind a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/body_file.h"
#include "platform/net/http.h"
#include "platform/net/resume_record.h"

namespace qm {
class Files;
}

namespace qm::net {

// The head of the response that counts: after a redirect or an interim answer, the last one.
struct ResponseHead {
    int status = 0;  // 0 until a status line came
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in the order sent
    std::int64_t content_length = -1;
    std::string validator;          // a strong ETag, or else Last-Modified: what a later Range may rely on
    std::int64_t range_start = -1;  // where a 206's Content-Range says its bytes begin
};

// A header of `head` by name (any letter case): the last one sent, or empty.
std::string header_value(const ResponseHead& head, std::string_view name);

// "HTTP 404 Not Found": how a status shows in an error.
std::string status_text(int status, std::string_view reason);

class HttpAnswer {
public:
    // `cap`: the most body bytes accepted (the request's own, else its client's). Resume records and body
    // files are read, written and removed through `files`.
    HttpAnswer(std::string url, HttpRequestOptions options, std::uint64_t cap, Files& files);

    // Before the request goes out: where a partial body file left by an earlier request for this address
    // continues, when it may. The transport then asks for "Range: bytes=FROM-" with "If-Range: VALIDATOR".
    std::optional<ResumePoint> resume();

    // ---- as the response arrives ----
    // A new response begins (after a redirect or an interim answer): what came before was another's.
    void begin(int status, std::string_view reason);
    // "HTTP/1.1 200 OK": begin() with what the line says.
    void status_line(std::string_view line);
    // "Name: value" (a line without a colon is ignored).
    void header_line(std::string_view line);
    // The head is complete. False: the transfer is to stop (a body announced beyond the cap, a range that
    // does not continue the kept part); outcome() tells the rest.
    bool end_of_head();

    enum class Take {
        taken,  // the bytes are in (or dropped, for an error answer's body where a file was asked for)
        held,   // the body file's writer, or the body's reader, is behind: hand the same bytes over again later
        stop,   // over the cap (or closed): end the transfer
    };
    Take take(const char* data, std::size_t bytes);
    // Whether the body goes to a file (one was asked for and the head started it).
    bool has_body_file() const { return file_ != nullptr; }
    // Whether take() would hold bytes back now (its body file's writer is busy, or the unread body of a
    // request with max_unread_bytes waits for its reader).
    bool holding_back() const {
        return file_ ? file_->busy() : options_.max_unread_bytes && !body_.empty();
    }

    // ---- once the transport has ended ----
    // The body file (if any) is completed on its worker; body_complete() tells when.
    void finish_body();
    bool body_complete() const { return !file_ || file_->finished(); }
    // Once the body is complete: empty on success, else the request's error. `transport_error`: the
    // transport's own failure (empty when it ended cleanly); `final_status`, when known and not 0, the
    // status the transport settled on. Removes a body file that must not stay.
    std::string outcome(std::string_view transport_error, int final_status = 0);
    // No later byte or head is taken, and the body file's writer is handed out to go at once: nothing
    // reaches the disk once the caller has seen the outcome (a new request may write the same file).
    std::unique_ptr<BodyFile> close();

    const ResponseHead& head() const { return head_; }
    std::uint64_t kept() const { return kept_; }          // bytes of an earlier attempt the body continues
    std::uint64_t received() const { return received_; }  // bytes of this response's body
    std::vector<std::uint8_t> take_body() { return std::exchange(body_, {}); }
    // Lowercase hex SHA-256 of the whole body, once outcome() found it whole (and hashing was asked for).
    const std::string& body_sha256() const { return sha256_; }

private:
    bool start_body_file();
    void discard_body_file();

    const std::string url_;
    const HttpRequestOptions options_;
    const std::uint64_t cap_;
    Files& files_;
    std::uint64_t resume_from_ = 0;  // bytes on disk a Range request asked the rest of
    std::string resume_validator_;

    ResponseHead head_;
    bool over_cap_ = false;
    bool refused_ = false;  // a range that does not continue the kept part
    bool closed_ = false;
    std::uint64_t kept_ = 0;
    std::uint64_t received_ = 0;
    std::vector<std::uint8_t> body_;
    std::unique_ptr<BodyFile> file_;
    std::string sha256_;
};

}  // namespace qm::net
