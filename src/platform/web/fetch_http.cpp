#include "platform/web/fetch_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/fs/files.h"
#include "platform/net/body_file.h"
#include "platform/net/drain_wait.h"
#include "platform/net/header_text.h"
#include "platform/net/resume_record.h"
#include "platform/net/transfer_clock.h"

extern "C" {
int qm_fetch_start(const char* url, const char* headers);
int qm_fetch_info(int id, int* out);
char* qm_fetch_text(int id, int which);
int qm_fetch_read(int id, std::uint8_t* to, int max);
void qm_fetch_release(int id);
void qm_fetch_wait(int ms);
int qm_fetch_turn();
int qm_fetch_turn_seen();
}

namespace qm::web {
namespace {

constexpr int read_piece = 1 << 20;

std::string take_text(int id, int which) {
    char* p = qm_fetch_text(id, which);
    std::string text = p ? p : "";
    std::free(p);
    return text;
}

struct Registry;

class FetchRequest : public HttpRequest {
public:
    FetchRequest(std::string url, std::shared_ptr<Registry> registry, HttpRequestOptions options,
                 std::uint64_t default_cap)
        : url_(std::move(url)), registry_(std::move(registry)), options_(std::move(options)),
          cap_(options_.max_body_bytes ? options_.max_body_bytes : default_cap) {}
    ~FetchRequest() override;
    FetchRequest(const FetchRequest&) = delete;
    FetchRequest& operator=(const FetchRequest&) = delete;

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
    // As natively: the body shows once the request is done (take_body hands over what came so far).
    const std::vector<std::uint8_t>& body() const override { return done_ ? body_ : no_body_; }
    std::string text() const override { return done_ ? std::string(body_.begin(), body_.end()) : std::string(); }
    std::vector<std::uint8_t> take_body() override { return std::exchange(body_, {}); }
    std::string body_sha256() const override { return sha256_; }
    std::string header(const std::string& name) const override {
        const std::string key = lower(name);
        std::string found;
        for (const auto& [k, value] : headers_)
            if (k == key) found = value;
        return found;
    }

    void start() {
        if (url_.empty()) {
            early_error_ = "empty address";
            return;
        }
        if (url_.find("://") == std::string::npos) {
            early_error_ = "malformed address: Bad scheme";
            return;
        }
        std::string header_lines;
        for (const auto& line : options_.headers) header_lines += line + "\n";
        if (!options_.body_file.empty() && options_.resume) {
            if (auto point = resume_point(files_, options_.body_file, url_)) {
                resume_from_ = point->from;
                resume_validator_ = std::move(point->validator);
                header_lines += "Range: bytes=" + std::to_string(resume_from_) + "-\n";
                header_lines += "If-Range: " + resume_validator_ + "\n";
            }
        }
        id_ = qm_fetch_start(url_.c_str(), header_lines.c_str());
        last_event_ = net::DrainClock::now();
    }

    std::uint64_t events() const { return events_; }
    // Where the request stands for a wait that the network has delivered what it can (see drain_wait.h).
    net::DrainLook drain_look() const {
        using State = net::DrainLook::State;
        if (done_ || early_error_) return {State::settled, {}};
        if (ended_) return {finishing_ && file_ && !file_->finished() ? State::held : State::settled, {}};
        if (queued_ > 0) return {State::held, {}};  // bytes wait in the transport for our disk
        return {State::moving, last_event_};
    }
    bool can_move() const { return file_ && queued_ > 0 && !file_->busy(); }
    bool has_outcome() const { return early_error_ || (ended_ && (!file_ || file_->finished())); }

    // Takes what the transport holds, then makes an outcome visible or charges the frame to the time-outs.
    void advance(double frame_seconds, const HttpOptions& options) {
        if (done_) return;
        if (early_error_) return complete(*early_error_);
        poll();
        if (done_) return;
        if (ended_) return publish();
        const bool moved = moved_ || (file_ && file_->busy());
        moved_ = false;
        const std::string late = clock_.charge(frame_seconds, head_seen_, moved, options);
        if (!late.empty()) {
            body_.clear();
            complete(late);
        }
    }

    // Reads the transport's state; called by waits too, so a wait sees what arrived.
    void poll() {
        if (id_ == 0 || ended_ || done_) return;
        int info[5] = {};
        if (!qm_fetch_info(id_, info)) return;
        if (info[3] != static_cast<int>(seen_events_)) {
            seen_events_ = static_cast<std::uint64_t>(info[3]);
            ++events_;
            last_event_ = net::DrainClock::now();  // when it was seen: never earlier than it came
        }
        queued_ = static_cast<std::uint64_t>(info[4]);
        if (info[1] && !head_seen_) {
            head_seen_ = true;
            moved_ = true;
            if (!read_head(info[0])) return stop("Failed writing header");
        }
        if (head_seen_) take_bytes();
        if (over_cap_) return stop("Failure writing output to destination");
        if (qm_fetch_info(id_, info) && info[2]) {
            transport_error_ = take_text(id_, 2);
            ended_ = true;
        }
    }

    void abandon() {
        if (!done_) complete("HTTP client closed");
    }

private:
    bool read_head(int status) {
        status_ = status;
        reason_ = take_text(id_, 0);
        const std::string lines = take_text(id_, 1);
        std::size_t at = 0;
        while (at <= lines.size()) {
            std::size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            const std::string_view line(lines.data() + at, end - at);
            if (const auto colon = line.find(':'); colon != std::string_view::npos)
                headers_.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
            at = end + 1;
        }
        for (const auto& [key, value] : headers_) {
            if (key == "content-length") {
                std::int64_t length = -1;
                const auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
                if (parsed.ec == std::errc() && parsed.ptr == value.data() + value.size()) content_length_ = length;
            } else if (key == "etag") {
                if (!value.empty() && value.substr(0, 2) != "W/") validator_ = value;  // weak ones cannot resume
            } else if (key == "content-range") {
                std::string_view v = trim(value);
                if (lower(v.substr(0, 6)) == "bytes ") v = trim(v.substr(6));
                std::int64_t start = -1;
                const auto parsed = std::from_chars(v.data(), v.data() + v.size(), start);
                if (parsed.ec == std::errc() && parsed.ptr != v.data() + v.size() && *parsed.ptr == '-')
                    range_start_ = start;
            }
        }
        if (validator_.empty())
            for (const auto& [key, value] : headers_)
                if (key == "last-modified") validator_ = value;
        const std::uint64_t announced = content_length_ > 0 ? static_cast<std::uint64_t>(content_length_) : 0;
        if (status_ < 300 && (status_ == 206 ? resume_from_ : 0) + announced > cap_) {
            over_cap_ = true;
            return false;
        }
        if (!options_.body_file.empty() && status_ < 300) return start_body_file();
        if (content_length_ > 0 && content_length_ <= (std::int64_t{1} << 30) && status_ < 300) {
            try {
                body_.reserve(static_cast<std::size_t>(content_length_));
            } catch (...) {
            }
        }
        return true;
    }

    // The same rule as the native client: the kept part is continued only when the server sent exactly
    // its rest, of the same version of the body.
    bool start_body_file() {
        const std::string& path = options_.body_file;
        const bool continues = status_ == 206 && resume_from_ > 0 && validator_ == resume_validator_ &&
                               range_start_ == static_cast<std::int64_t>(resume_from_);
        if (status_ == 206 && !continues) {
            discard_body_file();
            return false;
        }
        kept_ = continues ? resume_from_ : 0;
        file_ = std::make_unique<BodyFile>(path, kept_, options_.sha256);
        if (!options_.resume || continues) return true;
        write_resume_record(files_, path, {url_, validator_});
        return true;
    }

    void take_bytes() {
        std::vector<std::uint8_t> piece;
        while (queued_ > 0) {
            if (file_ && file_->busy()) return;  // the bytes wait in the transport until the disk catches up
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(queued_, read_piece)));
            const int n = qm_fetch_read(id_, piece.data(), static_cast<int>(piece.size()));
            if (n <= 0) return;
            queued_ -= static_cast<std::uint64_t>(n);
            const auto bytes = static_cast<std::uint64_t>(n);
            if (kept_ + received_ + bytes > cap_) {
                over_cap_ = true;
                return;
            }
            if (file_) {
                file_->append(reinterpret_cast<const char*>(piece.data()), static_cast<std::size_t>(n));
            } else if (options_.body_file.empty()) {
                body_.insert(body_.end(), piece.begin(), piece.begin() + n);
            }  // else: the body of an error answer, which no file is made for
            received_ += bytes;
            moved_ = true;
        }
    }

    // The transfer ends here (a cap, a body file refused): its outcome shows at the next step. The texts are
    // the native client's for the same cases.
    void stop(const char* why) {
        qm_fetch_release(id_);
        id_ = 0;
        ended_ = true;
        transport_error_ = why;
    }

    void publish() {
        if (file_ && !file_->finished()) {
            if (!finishing_) file_->finish();
            finishing_ = true;
            return;  // shown once the file is complete on disk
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
        if (!transport_error_.empty()) {
            body_.clear();
            return complete(transport_error_);  // what arrived stays on disk for the next attempt
        }
        if (status_ >= 400 || (!options_.body_file.empty() && !file_))
            return complete("HTTP " + std::to_string(status_) + (reason_.empty() ? "" : " " + reason_));
        if (file_) {
            sha256_ = file_->sha256();
            files_.remove_file(resume_path(options_.body_file));
        }
        complete("");
    }

    void discard_body_file() {
        if (options_.body_file.empty()) return;
        files_.remove_file(options_.body_file);
        files_.remove_file(resume_path(options_.body_file));
    }

    void complete(std::string error);

    std::string url_;
    std::shared_ptr<Registry> registry_;
    DiskFiles files_;  // resume records and body files
    HttpRequestOptions options_;
    std::uint64_t cap_;
    int id_ = 0;

    bool done_ = false;
    std::string error_;
    int status_ = 0;
    std::string reason_;
    std::vector<std::pair<std::string, std::string>> headers_;  // names in lower case
    std::vector<std::uint8_t> body_;
    const std::vector<std::uint8_t> no_body_;
    std::int64_t content_length_ = -1;
    std::uint64_t received_ = 0;
    std::uint64_t queued_ = 0;
    bool over_cap_ = false;
    bool ended_ = false;
    std::string transport_error_;

    std::unique_ptr<BodyFile> file_;
    bool finishing_ = false;
    std::uint64_t resume_from_ = 0;
    std::uint64_t kept_ = 0;
    std::string validator_;
    std::string resume_validator_;
    std::int64_t range_start_ = -1;
    std::string sha256_;

    bool head_seen_ = false;
    bool moved_ = false;
    std::uint64_t events_ = 0;
    std::uint64_t seen_events_ = 0;
    net::DrainClock::time_point last_event_;
    TransferClock clock_;
    std::optional<std::string> early_error_;
};

// The requests in flight, by weak reference: the caller's shared_ptr alone decides how long one lives.
struct Registry {
    std::unordered_map<const FetchRequest*, std::weak_ptr<FetchRequest>> active;
};

FetchRequest::~FetchRequest() {
    if (id_) qm_fetch_release(id_);
    registry_->active.erase(this);
}

void FetchRequest::complete(std::string error) {
    error_ = std::move(error);
    done_ = true;
    if (id_) qm_fetch_release(id_);
    id_ = 0;
    registry_->active.erase(this);
}

class FetchHttp : public Http {
public:
    explicit FetchHttp(HttpOptions options) : options_(options), registry_(std::make_shared<Registry>()) {}
    ~FetchHttp() override {
        for (auto& request : live()) request->abandon();
    }
    FetchHttp(const FetchHttp&) = delete;
    FetchHttp& operator=(const FetchHttp&) = delete;

    using Http::get;
    std::shared_ptr<HttpRequest> get(const std::string& url, const HttpRequestOptions& options) override {
        auto request = std::make_shared<FetchRequest>(url, registry_, options, options_.max_body_bytes);
        registry_->active[request.get()] = request;
        request->start();
        return request;
    }

    void pump(double frame_seconds) override {
        for (auto& request : live()) request->advance(frame_seconds, options_);
    }

    bool in_flight() const override { return !registry_->active.empty(); }

    void wait_for_progress(int max_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, max_ms));
        std::vector<std::pair<std::shared_ptr<FetchRequest>, std::uint64_t>> watched;
        for (auto& request : live()) watched.emplace_back(request, request->events());
        if (watched.empty()) return;
        while (true) {
            for (auto& [request, events] : watched) request->poll();
            const bool all_moved = std::all_of(watched.begin(), watched.end(), [](const auto& entry) {
                return entry.first->has_outcome() || entry.first->can_move() || entry.first->events() != entry.second;
            });
            if (all_moved) return;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            // Short naps: a body file finishing on its own thread sends no message.
            qm_fetch_wait(static_cast<int>(std::min<long long>(left.count(), 5)));
        }
    }

    void wait_until_drained(int quiet_ms, int max_ms) override {
        struct Transport : net::DrainTransport {
            explicit Transport(FetchHttp& http) : http(http) {}
            std::vector<net::DrainLook> look() override {
                std::vector<net::DrainLook> looks;
                for (auto& request : http.live()) {
                    request->poll();
                    looks.push_back(request->drain_look());
                }
                return looks;
            }
            std::uint64_t begin_turn() override { return static_cast<std::uint64_t>(qm_fetch_turn()); }
            bool turn_over(std::uint64_t ticket) override {
                return static_cast<std::uint64_t>(qm_fetch_turn_seen()) >= ticket;
            }
            void nap(net::DrainClock::time_point until) override {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - net::DrainClock::now());
                qm_fetch_wait(static_cast<int>(std::clamp<long long>(left.count(), 1, 1000)));
            }
            FetchHttp& http;
        } transport(*this);
        net::wait_until_drained(transport, std::chrono::milliseconds(std::max(0, quiet_ms)),
                                net::DrainClock::now() + std::chrono::milliseconds(std::max(0, max_ms)));
    }

private:
    std::vector<std::shared_ptr<FetchRequest>> live() const {
        std::vector<std::shared_ptr<FetchRequest>> requests;
        for (auto& [key, weak] : registry_->active)
            if (auto request = weak.lock()) requests.push_back(std::move(request));
        return requests;
    }

    HttpOptions options_;
    std::shared_ptr<Registry> registry_;
};

}  // namespace

std::unique_ptr<Http> make_fetch_http(HttpOptions options) { return std::make_unique<FetchHttp>(options); }

}  // namespace qm::web
