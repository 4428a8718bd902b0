#include "platform/web/fetch_http.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/core/worker.h"
#include "platform/fs/files.h"
#include "platform/net/drain_wait.h"
#include "platform/net/http_answer.h"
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

// The most bytes copied out of the transport in one call; it also keeps the size within an int.
constexpr int read_piece = 1 << 20;

// A wait of the sim's: with sliced workers the body writers run on this thread, so a wait runs their slices
// first and sleeps only when none is left.
void wait_or_run_slices(int ms) {
#ifdef QM_WORKER_SLICES
    if (worker_slices_pending()) {
        run_worker_slices(ms);
        return;
    }
#endif
    qm_fetch_wait(ms);
}

// The returned string belongs to the caller and is freed here; a null one reads as empty.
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
        : url_(url), registry_(std::move(registry)), headers_(options.headers),
          answer_(std::move(url), options, options.max_body_bytes ? options.max_body_bytes : default_cap, files_) {}
    ~FetchRequest() override;
    FetchRequest(const FetchRequest&) = delete;
    FetchRequest& operator=(const FetchRequest&) = delete;

    const std::string& url() const override { return url_; }
    bool done() const override { return done_; }
    float progress() const override {
        if (done_) return 1.0f;
        const std::int64_t length = answer_.head().content_length;
        if (length <= 0) return 0.0f;
        const std::uint64_t kept = answer_.kept();
        return std::min(1.0f, static_cast<float>(static_cast<double>(kept + answer_.received()) /
                                                 static_cast<double>(kept + static_cast<std::uint64_t>(length))));
    }
    const std::string& error() const override { return error_; }
    int status() const override { return answer_.head().status; }
    // As natively: the body shows once the request is done (take_body hands over what came so far).
    const std::vector<std::uint8_t>& body() const override { return done_ ? body_ : no_body_; }
    std::string text() const override { return done_ ? std::string(body_.begin(), body_.end()) : std::string(); }
    std::vector<std::uint8_t> take_body() override {
        if (done_) return std::exchange(body_, {});
        return answer_.take_body();
    }
    std::string body_sha256() const override { return answer_.body_sha256(); }
    std::string header(const std::string& name) const override { return net::header_value(answer_.head(), name); }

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
        for (const auto& line : headers_) header_lines += line + "\n";
        if (auto point = answer_.resume()) {
            header_lines += "Range: bytes=" + std::to_string(point->from) + "-\n";
            header_lines += "If-Range: " + point->validator + "\n";
        }
        id_ = qm_fetch_start(url_.c_str(), header_lines.c_str());
        last_event_ = net::DrainClock::now();
    }

    std::uint64_t events() const { return events_; }
    // Where the request stands for a wait that the network has delivered what it can (see drain_wait.h).
    net::DrainLook drain_look() const {
        using State = net::DrainLook::State;
        if (done_ || early_error_) return {State::settled, {}};
        if (ended_) return {finishing_ && !answer_.body_complete() ? State::held : State::settled, {}};
        if (queued_ > 0) return {State::held, {}};  // bytes wait in the transport for our disk
        return {State::moving, last_event_};
    }
    bool can_move() const { return answer_.has_body_file() && queued_ > 0 && !answer_.holding_back(); }
    bool has_outcome() const { return early_error_ || (ended_ && answer_.body_complete()); }

    // Takes what the transport holds, then makes an outcome visible or charges the frame to the time-outs.
    void advance(double frame_seconds, const HttpOptions& options) {
        if (done_) return;
        if (early_error_) return complete(*early_error_);
        poll();
        if (done_) return;
        if (ended_) return publish();
        const bool moved = moved_ || answer_.holding_back();
        moved_ = false;
        const std::string late = clock_.charge(frame_seconds, head_seen_, moved, options);
        if (!late.empty()) complete(late);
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
            if (!read_head(info[0])) return stop();
        }
        if (head_seen_ && !take_bytes()) return stop();
        if (qm_fetch_info(id_, info) && info[2]) {
            transport_error_ = take_text(id_, 2);
            ended_ = true;
        }
    }

    // Once the client is gone nothing pumps the request, so it is completed at once for callers
    // that still hold it.
    void abandon() {
        if (!done_) complete("HTTP client closed");
    }

private:
    // The transport hands the final head over whole (it follows redirects itself, and shows no interim
    // answer). False: the answer refused it.
    bool read_head(int status) {
        answer_.begin(status, take_text(id_, 0));
        const std::string lines = take_text(id_, 1);
        std::size_t at = 0;
        while (at <= lines.size()) {
            std::size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            answer_.header_line(std::string_view(lines.data() + at, end - at));
            at = end + 1;
        }
        return answer_.end_of_head();
    }

    // Moves what the transport holds into the answer. False: the answer wants the transfer stopped.
    bool take_bytes() {
        std::vector<std::uint8_t> piece;
        while (queued_ > 0) {
            // The bytes wait in the transport until the disk catches up: take() holds nothing back when
            // this is false, since only taking makes the writer busy.
            if (answer_.holding_back()) return true;
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(queued_, read_piece)));
            const int n = qm_fetch_read(id_, piece.data(), static_cast<int>(piece.size()));
            if (n <= 0) return true;
            queued_ -= static_cast<std::uint64_t>(n);
            if (answer_.take(reinterpret_cast<const char*>(piece.data()), static_cast<std::size_t>(n)) !=
                net::HttpAnswer::Take::taken)
                return false;
            moved_ = true;
        }
        return true;
    }

    // The transfer ends here (a cap, a refused head): its outcome, the answer's to tell, shows at the next
    // step.
    void stop() {
        qm_fetch_release(id_);
        id_ = 0;
        ended_ = true;
    }

    void publish() {
        if (!answer_.body_complete()) {
            if (!finishing_) answer_.finish_body();
            finishing_ = true;
            return;  // shown once the file is complete on disk
        }
        std::string error = answer_.outcome(transport_error_);
        body_ = answer_.take_body();  // an error page's too
        complete(std::move(error));
    }

    // Defined below Registry, whose full type it needs.
    void complete(std::string error);

    std::string url_;
    std::shared_ptr<Registry> registry_;
    std::vector<std::string> headers_;  // the caller's request header lines
    DiskFiles files_;                   // resume records and body files (before the answer, which uses it)
    net::HttpAnswer answer_;
    int id_ = 0;

    bool done_ = false;
    std::string error_;
    std::vector<std::uint8_t> body_;  // once done
    const std::vector<std::uint8_t> no_body_;
    std::uint64_t queued_ = 0;
    bool ended_ = false;
    std::string transport_error_;
    bool finishing_ = false;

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

// Dropping the last reference to a request in flight cancels it. The shared registry is still
// there even when the client was destroyed first.
FetchRequest::~FetchRequest() {
    if (id_) qm_fetch_release(id_);
    registry_->active.erase(this);
}

void FetchRequest::complete(std::string error) {
    error_ = std::move(error);
    done_ = true;
    answer_.close();  // a body file's writer stops here: nothing reaches the disk once the outcome shows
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
        // The request must be in the map to be pumped, and its early errors reach the caller only
        // that way.
        registry_->active[request.get()] = request;
        request->start();
        return request;
    }

    void pump(double frame_seconds) override {
        // Works on a copy of the list, since a completing request erases itself from the map that
        // would otherwise be iterated.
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
            wait_or_run_slices(static_cast<int>(std::min<long long>(left.count(), 5)));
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
                wait_or_run_slices(static_cast<int>(std::clamp<long long>(left.count(), 1, 1000)));
            }
            FetchHttp& http;
        } transport(*this);
        net::wait_until_drained(transport, std::chrono::milliseconds(std::max(0, quiet_ms)),
                                net::DrainClock::now() + std::chrono::milliseconds(std::max(0, max_ms)));
    }

private:
    // The locked references move into the vector, so no request can be destroyed, and erase its
    // entry, while the map is being walked.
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
