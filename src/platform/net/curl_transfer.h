// One HTTP transfer's receiving side: libcurl's easy handle and its callbacks, which run on the transfer
// thread. They hand each header line and body piece to the request's HttpAnswer (http_answer.h), which
// decides what becomes of them; this side only moves the bytes and does what the answer says. The main
// thread sets the handle up before the thread has it, reads how far it has come through `look` at each
// pump, and takes the outcome once the thread has finished with it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/expected.h"
#include "platform/net/body_file.h"
#include "platform/net/http.h"
#include "platform/net/http_answer.h"

namespace qm {
class Files;
}

namespace qm::net {

// What the main thread sees of a transfer at a pump.
struct TransferLook {
    bool head_seen = false;   // the end of a response's header lines came (an interim one counts)
    bool moved = false;       // a header line, body bytes or a catching-up disk since the last look
    std::uint64_t head_version = 0;  // changes whenever the head does
    int status = 0;
    std::int64_t content_length = -1;
    std::uint64_t kept = 0;      // bytes of an earlier attempt the body continues
    std::uint64_t received = 0;  // bytes of this response's body
    bool over = false;           // libcurl has finished the transfer (see Transfer::outcome)
};

class Transfer {
public:
    Transfer(std::string url, HttpRequestOptions options, std::uint64_t cap, Files& files);
    // Only once the transfer thread has let go of the handle.
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Main thread, before the transfer thread has it: the easy handle made and set, or the error why not.
    Expected<void> set_up();
    CURL* easy() const { return easy_; }

    // ---- transfer thread ----
    void finished(CURLcode result);
    // A transfer paused for its body file goes on once the file has caught up. True when it went on.
    bool go_on_if_caught_up();
    bool paused() const;

    // ---- any thread ----
    // Counts every sign of life, so that a wait can tell whether this transfer has moved.
    std::uint64_t events() const { return events_.load(std::memory_order_acquire); }
    // Whether a wait for this transfer is over: it moved since `seen`, can move, or has its outcome.
    bool settled_since(std::uint64_t seen) const;
    // When the last sign of life came (or the transfer was made), for a wait that the server has gone quiet.
    std::chrono::steady_clock::time_point last_event() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(last_event_.load(std::memory_order_acquire)));
    }
    // libcurl has finished it (the body file may still be completing).
    bool over() const;

    // ---- main thread ----
    // How far the transfer has come; resets `moved`.
    TransferLook look();
    ResponseHead head() const;
    // What has come of an in-memory body so far (all of it, once over).
    std::vector<std::uint8_t> take_body();
    // Once look().over: the body file (if any) is completed on its worker; `body_complete` tells when.
    void finish_body();
    bool body_complete() const;
    bool writes_file() const;  // once over
    // Once the body is complete: empty on success, else the request's error. Cleans up a body file that
    // must not stay.
    std::string outcome();
    std::string body_sha256() const { return answer_.body_sha256(); }
    // The request is over (or dropped): the body file's writer is handed out to go at once, and no later byte
    // of this transfer is taken, so nothing reaches the disk once the caller has seen the outcome (a new
    // request may write the same file right away).
    std::unique_ptr<BodyFile> close_body_file();

private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
    std::size_t take_bytes(const char* data, std::size_t bytes);
    bool read_header_line(std::string_view line);
    void noticed();

    // Set before the thread has the handle, then read only.
    const std::string url_;
    const HttpRequestOptions options_;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    char errors_[CURL_ERROR_SIZE] = {};
    std::string range_;

    // Written by the thread while it runs the transfer, read under the lock; once `result_` is set, the
    // thread writes nothing more and the main thread has the rest to itself.
    mutable std::mutex mutex_;
    HttpAnswer answer_;
    std::uint64_t head_version_ = 0;
    bool head_seen_ = false;
    bool moved_ = false;
    bool paused_ = false;  // the body file's writer is behind, or the unread body is full; libcurl holds the bytes
    std::optional<CURLcode> result_;
    int final_status_ = 0;  // 0 when libcurl knows none
    std::atomic<std::uint64_t> events_{0};
    std::atomic<std::chrono::steady_clock::rep> last_event_{std::chrono::steady_clock::now().time_since_epoch().count()};
};

}  // namespace qm::net
