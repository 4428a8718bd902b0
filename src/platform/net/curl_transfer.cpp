#include "platform/net/curl_transfer.h"

#include "platform/net/header_text.h"

namespace qm::net {
namespace {

// curl's own clocks stay as a last resort only; the frame-time rules decide.
constexpr long safety_connect_seconds = 3600;
constexpr long max_redirects = 10;

// Checked without guessing a scheme, so "example.org/x" is refused rather than quietly fetched over http.
Expected<void> check_address(const std::string& url) {
    if (url.empty()) return Error{"empty address"};
    CURLU* parsed = curl_url();
    if (!parsed) return Error{"out of memory"};
    const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) return Error{std::string("malformed address: ") + curl_url_strerror(rc)};
    return {};
}

}  // namespace

Transfer::Transfer(std::string url, HttpRequestOptions options, std::uint64_t cap, Files& files)
    : url_(url), options_(options), answer_(std::move(url), std::move(options), cap, files) {}

Transfer::~Transfer() {
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
}

Expected<void> Transfer::set_up() {
    if (auto address = check_address(url_); !address) return address;
    easy_ = curl_easy_init();
    if (!easy_) return Error{"cannot start a transfer"};
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
    };
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_ERRORBUFFER, errors_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    set(CURLOPT_CONNECTTIMEOUT, safety_connect_seconds);
    for (const auto& line : options_.headers) header_list_ = curl_slist_append(header_list_, line.c_str());
    if (auto point = answer_.resume()) {
        range_ = std::to_string(point->from) + "-";
        header_list_ = curl_slist_append(header_list_, ("If-Range: " + point->validator).c_str());
        set(CURLOPT_RANGE, range_.c_str());
    }
    if (header_list_) set(CURLOPT_HTTPHEADER, header_list_);
    if (rc != CURLE_OK) return Error{curl_easy_strerror(rc)};
    return {};
}

// ---- transfer thread ----

void Transfer::finished(CURLcode result) {
    long code = 0;
    const bool known = curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0;
    {
        std::lock_guard lock(mutex_);
        result_ = result;
        final_status_ = known ? static_cast<int>(code) : 0;
    }
    noticed();
}

bool Transfer::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool Transfer::go_on_if_caught_up() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_ || result_ || answer_.holding_back()) return false;
        paused_ = false;
        moved_ = true;  // waiting for our own disk or reader is no silence of the server's
    }
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand the held bytes over at once: outside the lock
    noticed();
    return true;
}

void Transfer::noticed() {
    last_event_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
    events_.fetch_add(1, std::memory_order_acq_rel);
}

bool Transfer::over() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
}

// What a pause waits for (the lock is held): the body file's writer, or the reader taking what came.
std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
    try {
        return static_cast<Transfer*>(user)->take_bytes(data, size * count);
    } catch (...) {
        return 0;  // curl turns this into a write error; nothing may unwind through C code
    }
}

std::size_t Transfer::take_bytes(const char* data, std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        switch (answer_.take(data, bytes)) {
        case HttpAnswer::Take::stop:
            return 0;  // ends the transfer
        case HttpAnswer::Take::held:
            paused_ = true;
            return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes over again once resumed
        case HttpAnswer::Take::taken:
            break;
        }
        moved_ = true;
    }
    noticed();
    return bytes;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    try {
        const std::string_view line = trim(std::string_view(data, bytes));
        const bool go_on = self->read_header_line(line);
        if (line.empty()) self->noticed();  // a whole head is a sign of life; a part of one is not yet
        return go_on ? bytes : 0;
    } catch (...) {
        return 0;
    }
}

// False ends the transfer (the answer refused its head).
bool Transfer::read_header_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    ++head_version_;
    if (line.empty()) {
        head_seen_ = true;  // an interim answer's counts: the server is there
        moved_ = true;
        return answer_.end_of_head();
    }
    if (line.starts_with("HTTP/")) {
        answer_.status_line(line);
    } else {
        answer_.header_line(line);
    }
    return true;
}

bool Transfer::settled_since(std::uint64_t seen) const {
    if (events() != seen) return true;
    std::lock_guard lock(mutex_);
    if (result_) return answer_.body_complete();
    // Paused for its body file, it can go on once the file has caught up; paused for the reader, only once
    // the reader has taken the body, which no wait brings about.
    return paused_ && (answer_.has_body_file() ? !answer_.holding_back() : answer_.holding_back());
}

// ---- main thread ----

TransferLook Transfer::look() {
    std::lock_guard lock(mutex_);
    const ResponseHead& head = answer_.head();
    TransferLook look{head_seen_,           std::exchange(moved_, false), head_version_,     head.status,
                      head.content_length, answer_.kept(),               answer_.received(), result_.has_value()};
    if (paused_) look.moved = true;  // held back by our own disk or reader, not by the server
    return look;
}

ResponseHead Transfer::head() const {
    std::lock_guard lock(mutex_);
    return answer_.head();
}

bool Transfer::writes_file() const {
    std::lock_guard lock(mutex_);
    return answer_.has_body_file();
}

std::vector<std::uint8_t> Transfer::take_body() {
    std::lock_guard lock(mutex_);
    return answer_.take_body();
}

std::unique_ptr<BodyFile> Transfer::close_body_file() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    return answer_.close();
}

void Transfer::finish_body() { answer_.finish_body(); }

bool Transfer::body_complete() const { return answer_.body_complete(); }

std::string Transfer::outcome() {
    std::string transport_error;
    if (*result_ != CURLE_OK)
        transport_error = errors_[0] ? std::string(errors_) : std::string(curl_easy_strerror(*result_));
    return answer_.outcome(transport_error, final_status_);
}

}  // namespace qm::net
