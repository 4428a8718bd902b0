// Http over libcurl's multi interface: one easy handle per request, moved on by pump() without ever waiting.
// Time-outs are kept here, in frame time, rather than left to curl's wall clock (see http.h for why).
#include "platform/net/http.h"

#include <fcntl.h>
#include <unistd.h>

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

#include "platform/fs/files.h"
#include "platform/net/body_file.h"
#include "platform/net/resume_record.h"
#include "platform/net/transfer_clock.h"

namespace qm {
namespace {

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

std::int64_t file_length(const std::string& path) { return DiskFiles().length(path); }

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
    CurlRequest(std::string url, std::shared_ptr<Multi> multi, HttpRequestOptions options, std::uint64_t default_cap)
        : url_(std::move(url)), multi_(std::move(multi)), options_(std::move(options)),
          cap_(options_.max_body_bytes ? options_.max_body_bytes : default_cap) {}
    ~CurlRequest() override { release(); }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    const std::string& url() const override { return url_; }
    bool done() const override { return done_; }
    float progress() const override {
        if (done_) return 1.0f;
        if (content_length_ <= 0) return 0.0f;
        return std::min(1.0f, static_cast<float>(static_cast<double>(kept_ + received_) /
                                                 static_cast<double>(kept_ + static_cast<std::uint64_t>(content_length_))));
    }
    const std::string& error() const override { return error_; }
    int status() const override { return status_; }
    const std::vector<std::uint8_t>& body() const override { return body_; }
    std::string text() const override { return std::string(body_.begin(), body_.end()); }
    std::vector<std::uint8_t> take_body() override { return std::exchange(body_, {}); }
    std::string body_sha256() const override { return sha256_; }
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
        for (const auto& line : options_.headers) header_list_ = curl_slist_append(header_list_, line.c_str());
        if (!options_.body_file.empty() && options_.resume) {
            const auto record = read_resume_record(options_.body_file);
            const std::int64_t length = file_length(options_.body_file);
            if (record && record->url == url_ && length > 0) {
                resume_from_ = static_cast<std::uint64_t>(length);
                resume_validator_ = record->validator;
                range_ = std::to_string(resume_from_) + "-";
                header_list_ = curl_slist_append(header_list_, ("If-Range: " + record->validator).c_str());
                set(CURLOPT_RANGE, range_.c_str());
            }
        }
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
    // A paused transfer whose file has caught up moves at the next pump.
    bool can_move() const { return paused_ && file_ && !file_->busy(); }
    bool has_outcome() const {
        return early_error_.has_value() || (result_.has_value() && (!file_ || file_->finished()));
    }

    void finished(CURLcode result) {
        result_ = result;
        ++events_;
    }

    // The per-frame step: makes a harvested outcome visible, or charges the frame to the time-outs.
    void advance(double frame_seconds, const HttpOptions& options) {
        if (done_) return;
        if (early_error_) return complete(*early_error_);
        if (result_) return publish(*result_);
        if (paused_ && !file_->busy()) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
            moved_ = true;  // waiting for our own disk is no silence of the server's
        }
        const bool moved = moved_ || paused_;
        moved_ = false;
        const std::string late = clock_.charge(frame_seconds, header_seen_, moved, options);
        if (!late.empty()) {
            body_.clear();
            complete(late);
        }
    }

    // The client is going away: nothing will move this transfer any more.
    void abandon() {
        if (!done_) complete("HTTP client closed");
    }

private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlRequest*>(user);
        const std::size_t bytes = size * count;
        if (self->kept_ + self->received_ + bytes > self->cap_) {
            self->over_cap_ = true;
            return 0;
        }
        try {
            if (self->file_) {
                if (self->file_->busy()) {
                    self->paused_ = true;
                    return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes over again once resumed
                }
                self->file_->append(data, bytes);
            } else if (self->options_.body_file.empty()) {
                self->body_.insert(self->body_.end(), data, data + bytes);
            }  // else: the body of an error answer, which no file is made for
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
        try {
            return self->read_header_line(trim(std::string_view(data, bytes))) ? bytes : 0;
        } catch (...) {
            return 0;
        }
    }

    // False ends the transfer (a body announced beyond the cap, a body file that cannot be made).
    bool read_header_line(std::string_view line) {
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
            validator_.clear();
            range_start_ = -1;
            response_headers_.clear();
        } else if (line.empty()) {
            header_seen_ = true;
            moved_ = true;
            ++events_;
            if (status_ < 200) return true;  // an interim answer; the real one follows
            const std::uint64_t announced = content_length_ > 0 ? static_cast<std::uint64_t>(content_length_) : 0;
            if (status_ < 300 && (status_ == 206 ? resume_from_ : 0) + announced > cap_) {
                over_cap_ = true;
                return false;
            }
            if (!options_.body_file.empty() && status_ < 300) return start_body_file();
            // Room for the announced body at once: growing a large download step by step would hold the old
            // and the new buffer together at every step. A length beyond the cap grows as it comes.
            constexpr std::int64_t reserve_cap = std::int64_t{1} << 30;
            if (content_length_ > 0 && content_length_ <= reserve_cap && status_ < 300 && !file_) {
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
        } else if (starts_with_nocase(line, "etag:")) {
            const std::string_view value = trim(line.substr(5));
            if (!value.empty() && value.substr(0, 2) != "W/") validator_ = std::string(value);  // weak ones cannot resume
        } else if (starts_with_nocase(line, "last-modified:") && validator_.empty()) {
            validator_ = std::string(trim(line.substr(14)));
        } else if (starts_with_nocase(line, "content-range:")) {
            std::string_view value = trim(line.substr(14));
            if (starts_with_nocase(value, "bytes ")) value = trim(value.substr(6));
            std::int64_t start = -1;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), start);
            if (parsed.ec == std::errc() && parsed.ptr != value.data() + value.size() && *parsed.ptr == '-')
                range_start_ = start;
        }
        return true;
    }

    // The final answer's headers are in: its body goes to the file, continuing the kept part only when the
    // server sent exactly the rest of it.
    bool start_body_file() {
        const std::string& path = options_.body_file;
        // The server's word (If-Range) is checked here too: a range of another version of the body would
        // splice two packages into one file.
        const bool continues = status_ == 206 && resume_from_ > 0 && validator_ == resume_validator_ &&
                               range_start_ == static_cast<std::int64_t>(resume_from_);
        if (status_ == 206 && !continues) {
            discard_body_file();  // the next attempt asks for the whole body
            return false;
        }
        kept_ = continues ? resume_from_ : 0;
        file_ = std::make_unique<BodyFile>(path, kept_, options_.sha256);
        if (!options_.resume || continues) return true;
        write_resume_record(path, {url_, validator_});
        return true;
    }

    void publish(CURLcode result) {
        if (file_ && !file_->finished()) {
            if (!finishing_) file_->finish();
            finishing_ = true;
            return;  // shown once the file is complete on disk
        }
        long code = 0;
        if (easy_ && curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) {
            status_ = static_cast<int>(code);
        }
        if (over_cap_) {
            body_.clear();
            discard_body_file();
            return complete("body larger than the limit of " + std::to_string(cap_) + " bytes");
        }
        if (file_ && !file_->failure().empty()) {
            discard_body_file();
            return complete(file_->failure());
        }
        if (result != CURLE_OK) {
            body_.clear();
            // What arrived stays on disk (with its resume record) for the next attempt at this address.
            return complete(errors_[0] ? std::string(errors_) : std::string(curl_easy_strerror(result)));
        }
        if (status_ >= 400) {
            return complete("HTTP " + std::to_string(status_) + (reason_.empty() ? "" : " " + reason_));
        }
        if (!options_.body_file.empty() && !file_) {
            return complete("HTTP " + std::to_string(status_) + (reason_.empty() ? "" : " " + reason_));
        }
        if (file_) {
            sha256_ = file_->sha256();
            ::unlink(resume_path(options_.body_file).c_str());
        }
        complete("");
    }

    void discard_body_file() {
        if (options_.body_file.empty()) return;
        ::unlink(options_.body_file.c_str());
        ::unlink(resume_path(options_.body_file).c_str());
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
    HttpRequestOptions options_;
    std::uint64_t cap_;
    CURL* easy_ = nullptr;
    bool attached_ = false;
    char errors_[CURL_ERROR_SIZE] = {};
    curl_slist* header_list_ = nullptr;
    std::vector<std::pair<std::string, std::string>> response_headers_;  // names in lower case

    bool done_ = false;
    std::string error_;
    int status_ = 0;
    std::string reason_;
    std::vector<std::uint8_t> body_;
    std::int64_t content_length_ = -1;
    std::uint64_t received_ = 0;
    bool over_cap_ = false;

    std::unique_ptr<BodyFile> file_;
    bool paused_ = false;     // the file's writer is behind; curl holds the bytes
    bool finishing_ = false;  // the transfer is over, the file not yet complete
    std::uint64_t resume_from_ = 0;  // bytes on disk a Range request asked the rest of
    std::uint64_t kept_ = 0;         // bytes on disk the body continues
    std::string range_;
    std::string validator_;
    std::string resume_validator_;
    std::int64_t range_start_ = -1;
    std::string sha256_;

    bool header_seen_ = false;
    bool moved_ = false;  // a header or body bytes since the last pump
    std::uint64_t events_ = 0;
    TransferClock clock_;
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

    using Http::get;
    std::shared_ptr<HttpRequest> get(const std::string& url, const HttpRequestOptions& options) override {
        auto request = std::make_shared<CurlRequest>(url, multi_, options, options_.max_body_bytes);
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
                return entry.first->has_outcome() || entry.first->can_move() || entry.first->events() != entry.second;
            });
            if (all_moved) return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            // Short naps: a body file finishing on its own thread wakes no socket.
            curl_multi_poll(multi_->handle, nullptr, 0, static_cast<int>(std::min<long>(left.count(), 5)), nullptr);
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
