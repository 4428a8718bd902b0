// Http over libcurl's multi interface: one easy handle per request, moved on by pump() without ever waiting.
// Time-outs are kept here, in frame time, rather than left to curl's wall clock (see http.h for why).
#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qm {
namespace {

// Frame time is summed from many small doubles (1/60 + 1/60 + ...), which lands a hair below round values.
constexpr double time_slack = 1e-9;
// curl's own clocks stay as a last resort only; the frame-time rules decide.
constexpr long safety_connect_seconds = 3600;
constexpr long max_redirects = 10;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// Checked without guessing a scheme, so "example.org/x" is refused rather than quietly fetched over http.
std::optional<std::string> address_problem(const std::string& url) {
    if (url.empty()) return "empty address";
    CURLU* parsed = curl_url();
    if (!parsed) return "out of memory";
    const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) return std::string("malformed address: ") + curl_url_strerror(rc);
    return std::nullopt;
}

class CurlRequest;

// Shared by the client and its requests, so that whichever goes last cleans up the multi handle. Requests
// are listed by weak reference only: the caller's shared_ptr alone decides how long a transfer lives.
struct Multi {
    CURLM* handle = curl_multi_init();
    std::unordered_map<const CurlRequest*, std::weak_ptr<CurlRequest>> active;
    Multi() = default;
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;
    ~Multi() {
        if (handle) curl_multi_cleanup(handle);
    }
};

class CurlRequest : public HttpRequest {
public:
    CurlRequest(std::string url, std::shared_ptr<Multi> multi, std::vector<std::string> headers = {})
        : url_(std::move(url)), multi_(std::move(multi)), request_headers_(std::move(headers)) {}
    ~CurlRequest() override { release(); }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    const std::string& url() const override { return url_; }
    bool done() const override { return done_; }
    float progress() const override {
        if (done_) return 1.0f;
        if (content_length_ <= 0) return 0.0f;
        return std::min(1.0f, static_cast<float>(static_cast<double>(received_) / content_length_));
    }
    const std::string& error() const override { return error_; }
    int status() const override { return status_; }
    const std::vector<std::uint8_t>& body() const override { return body_; }
    std::string text() const override { return std::string(body_.begin(), body_.end()); }
    std::vector<std::uint8_t> take_body() override { return std::exchange(body_, {}); }
    std::string header(const std::string& name) const override {
        std::string found;
        for (const auto& [key, value] : response_headers_)
            if (key.size() == name.size() && starts_with_nocase(name, key)) found = value;
        return found;
    }

    // Sets everything up; a problem is kept and reported by the next pump, never here.
    void start() {
        if (auto problem = address_problem(url_)) {
            early_error_ = *problem;
            return;
        }
        easy_ = curl_easy_init();
        if (!easy_) {
            early_error_ = "cannot start a transfer";
            return;
        }
        CURLcode rc = CURLE_OK;
        auto set = [&](CURLoption option, auto value) {
            if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
        };
        set(CURLOPT_URL, url_.c_str());
        set(CURLOPT_PRIVATE, static_cast<void*>(this));
        set(CURLOPT_WRITEFUNCTION, &CurlRequest::on_body);
        set(CURLOPT_WRITEDATA, static_cast<void*>(this));
        set(CURLOPT_HEADERFUNCTION, &CurlRequest::on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        set(CURLOPT_ERRORBUFFER, errors_);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, max_redirects);
        set(CURLOPT_CONNECTTIMEOUT, safety_connect_seconds);
        for (const auto& line : request_headers_) header_list_ = curl_slist_append(header_list_, line.c_str());
        if (header_list_) set(CURLOPT_HTTPHEADER, header_list_);
        if (rc != CURLE_OK) {
            early_error_ = curl_easy_strerror(rc);
            return;
        }
        const CURLMcode added = curl_multi_add_handle(multi_->handle, easy_);
        if (added != CURLM_OK) {
            early_error_ = curl_multi_strerror(added);
            return;
        }
        attached_ = true;
    }

    // Counts every sign of life, so that a wait can tell whether this transfer has moved.
    std::uint64_t events() const { return events_; }
    bool has_outcome() const { return early_error_.has_value() || result_.has_value(); }

    void finished(CURLcode result) {
        result_ = result;
        ++events_;
    }

    // The per-frame step: makes a harvested outcome visible, or charges the frame to the time-outs.
    void advance(double frame_seconds, const HttpOptions& options) {
        if (done_) return;
        if (early_error_) return complete(*early_error_);
        if (result_) return publish(*result_);
        const bool moved = moved_;
        moved_ = false;
        if (!header_seen_) {
            since_start_ += frame_seconds;
            if (since_start_ + time_slack >= options.connect_timeout_seconds) {
                body_.clear();
                return complete("connect time-out: no response within " +
                                number_text(options.connect_timeout_seconds) + " s");
            }
            return;
        }
        since_byte_ = moved ? 0.0 : since_byte_ + frame_seconds;
        if (since_byte_ + time_slack >= options.stall_timeout_seconds) {
            body_.clear();
            complete("stall time-out: no data for " + number_text(options.stall_timeout_seconds) + " s");
        }
    }

    // The client is going away: nothing will move this transfer any more.
    void abandon() {
        if (!done_) complete("HTTP client closed");
    }

private:
    static std::string number_text(double seconds) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
        return std::string(buffer, result.ptr);
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlRequest*>(user);
        const std::size_t bytes = size * count;
        try {
            self->body_.insert(self->body_.end(), data, data + bytes);
        } catch (...) {
            return 0;  // curl turns this into a write error; nothing may unwind through C code
        }
        self->received_ += bytes;
        self->moved_ = true;
        ++self->events_;
        return bytes;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlRequest*>(user);
        const std::size_t bytes = size * count;
        self->read_header_line(trim(std::string_view(data, bytes)));
        return bytes;
    }

    void read_header_line(std::string_view line) {
        if (const auto colon = line.find(':'); colon != std::string_view::npos && line.substr(0, 5) != "HTTP/") {
            std::string key(trim(line.substr(0, colon)));
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            response_headers_.emplace_back(std::move(key), std::string(trim(line.substr(colon + 1))));
        }
        if (line.substr(0, 5) == "HTTP/") {
            // A new response begins (after a redirect): what came before belongs to the old one.
            const auto space = line.find(' ');
            std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
            int code = 0;
            const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), code);
            status_ = code;
            reason_ = std::string(trim(std::string_view(parsed.ptr, rest.data() + rest.size() - parsed.ptr)));
            content_length_ = -1;
            received_ = 0;
            body_.clear();
            response_headers_.clear();
        } else if (line.empty()) {
            header_seen_ = true;
            moved_ = true;
            ++events_;
            // Room for the announced body at once: growing a large download step by step would hold the old
            // and the new buffer together at every step. A length beyond the cap grows as it comes.
            constexpr std::int64_t reserve_cap = std::int64_t{1} << 30;
            if (content_length_ > 0 && content_length_ <= reserve_cap && status_ < 300) {
                try {
                    body_.reserve(static_cast<std::size_t>(content_length_));
                } catch (...) {
                }
            }
        } else if (starts_with_nocase(line, "content-length:")) {
            const std::string_view value = trim(line.substr(15));
            std::int64_t length = -1;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
            if (parsed.ec == std::errc() && parsed.ptr == value.data() + value.size()) content_length_ = length;
        }
    }

    void publish(CURLcode result) {
        long code = 0;
        if (easy_ && curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) {
            status_ = static_cast<int>(code);
        }
        if (result != CURLE_OK) {
            body_.clear();
            return complete(errors_[0] ? std::string(errors_) : std::string(curl_easy_strerror(result)));
        }
        if (status_ >= 400) {
            return complete("HTTP " + std::to_string(status_) + (reason_.empty() ? "" : " " + reason_));
        }
        complete("");
    }

    void complete(std::string error) {
        error_ = std::move(error);
        done_ = true;
        release();
    }

    void release() {
        if (easy_) {
            if (attached_) curl_multi_remove_handle(multi_->handle, easy_);
            curl_easy_cleanup(easy_);
            easy_ = nullptr;
            attached_ = false;
        }
        curl_slist_free_all(header_list_);
        header_list_ = nullptr;
        multi_->active.erase(this);
    }

    std::string url_;
    std::shared_ptr<Multi> multi_;
    CURL* easy_ = nullptr;
    bool attached_ = false;
    char errors_[CURL_ERROR_SIZE] = {};
    std::vector<std::string> request_headers_;
    curl_slist* header_list_ = nullptr;
    std::vector<std::pair<std::string, std::string>> response_headers_;  // names in lower case

    bool done_ = false;
    std::string error_;
    int status_ = 0;
    std::string reason_;
    std::vector<std::uint8_t> body_;
    std::int64_t content_length_ = -1;
    std::uint64_t received_ = 0;

    bool header_seen_ = false;
    bool moved_ = false;  // a header or body bytes since the last pump
    std::uint64_t events_ = 0;
    double since_start_ = 0;
    double since_byte_ = 0;
    std::optional<std::string> early_error_;
    std::optional<CURLcode> result_;  // harvested, shown at the next pump
};

class CurlHttp : public Http {
public:
    explicit CurlHttp(HttpOptions options) : options_(options) {
        init_curl_once();
        multi_ = std::make_shared<Multi>();
    }

    ~CurlHttp() override {
        for (auto& request : live()) request->abandon();
    }
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    std::shared_ptr<HttpRequest> get(const std::string& url) override { return get_with_headers(url, {}); }

    std::shared_ptr<HttpRequest> get_with_headers(const std::string& url,
                                                  const std::vector<std::string>& headers) override {
        auto request = std::make_shared<CurlRequest>(url, multi_, headers);
        multi_->active[request.get()] = request;
        if (multi_->handle) {
            request->start();
        } else {
            request->finished(CURLE_FAILED_INIT);
        }
        return request;
    }

    void pump(double frame_seconds) override {
        perform();
        for (auto& request : live()) request->advance(frame_seconds, options_);
    }

    bool in_flight() const override { return !multi_->active.empty(); }

    void wait_for_progress(int max_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, max_ms));
        std::vector<std::pair<std::shared_ptr<CurlRequest>, std::uint64_t>> watched;
        for (auto& request : live()) watched.emplace_back(request, request->events());
        if (watched.empty()) return;
        while (true) {
            perform();
            const bool all_moved = std::all_of(watched.begin(), watched.end(), [](const auto& entry) {
                return entry.first->has_outcome() || entry.first->events() != entry.second;
            });
            if (all_moved) return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            curl_multi_poll(multi_->handle, nullptr, 0, static_cast<int>(left.count()), nullptr);
        }
    }

private:
    std::vector<std::shared_ptr<CurlRequest>> live() const {
        std::vector<std::shared_ptr<CurlRequest>> requests;
        for (auto& [key, weak] : multi_->active) {
            if (auto request = weak.lock()) requests.push_back(std::move(request));
        }
        return requests;
    }

    // Moves every transfer on and collects the finished ones; what they finished with shows at the next pump.
    void perform() {
        if (!multi_->handle) return;
        int running = 0;
        curl_multi_perform(multi_->handle, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_->handle, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            char* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            const auto it = multi_->active.find(reinterpret_cast<const CurlRequest*>(owner));
            if (it == multi_->active.end()) continue;
            if (auto request = it->second.lock()) request->finished(message->data.result);
        }
    }

    HttpOptions options_;
    std::shared_ptr<Multi> multi_;
};

}  // namespace

std::unique_ptr<Http> make_curl_http(HttpOptions options) { return std::make_unique<CurlHttp>(options); }

}  // namespace qm
