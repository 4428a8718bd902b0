// Http over libcurl's multi interface. Bodies are received on the client's transfer thread
// (transfer_thread.h); what the main thread does at a pump is look at how far each transfer has come, count
// the frame against its time-outs, and take the outcome once there is one. Time-outs are kept here, in frame
// time, rather than left to curl's wall clock (see http.h for why).
#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/fs/files.h"
#include "platform/net/curl_transfer.h"
#include "platform/net/drain_wait.h"
#include "platform/net/transfer_clock.h"
#include "platform/net/transfer_thread.h"

namespace qm {
namespace {

using net::Transfer;
using net::TransferThread;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlRequest;

// Shared by the client and its requests, so that a request outliving its client still has a thread to hand
// its transfer back to. The list of live requests is the main thread's; it holds them by weak reference, so
// the caller's shared_ptr alone decides how long a transfer lives.
struct Client {
    explicit Client(std::function<void()> on_moved) : thread(std::move(on_moved)) {}
    DiskFiles files;  // resume records and body files
    TransferThread thread;
    std::unordered_map<const CurlRequest*, std::weak_ptr<CurlRequest>> active;
};

// Where a request stands, as the main thread sees it: one value, changed only at a pump (or by the client
// going away).
struct Refused {  // could not be started; shown at the next pump
    std::string error;
};
struct Running {};    // under way; clock_ charges its frames to the time-outs
struct Finishing {};  // libcurl is done; the body file is being completed
struct Done {};
using State = std::variant<Refused, Running, Finishing, Done>;

class CurlRequest : public HttpRequest {
public:
    CurlRequest(std::string url, std::shared_ptr<Client> client, HttpRequestOptions options, std::uint64_t cap)
        : url_(std::move(url)), client_(std::move(client)),
          transfer_(std::make_shared<Transfer>(url_, std::move(options), cap, client_->files)) {}
    ~CurlRequest() override { release(); }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    const std::string& url() const override { return url_; }
    bool done() const override { return std::holds_alternative<Done>(state_); }
    float progress() const override {
        if (done()) return 1.0f;
        if (look_.content_length <= 0) return 0.0f;
        const double kept = static_cast<double>(look_.kept);
        return std::min(1.0f, static_cast<float>((kept + static_cast<double>(look_.received)) /
                                                 (kept + static_cast<double>(look_.content_length))));
    }
    const std::string& error() const override { return error_; }
    int status() const override { return look_.status; }
    const std::vector<std::uint8_t>& body() const override { return body_; }
    std::string text() const override { return std::string(body_.begin(), body_.end()); }
    std::vector<std::uint8_t> take_body() override {
        if (done() || !transfer_) return std::exchange(body_, {});
        return transfer_->take_body();
    }
    std::string body_sha256() const override { return sha256_; }
    std::string header(const std::string& name) const override { return net::header_value(head_, name); }

    // Hands the transfer to the thread; a problem is kept and reported by the next pump, never here.
    void start() {
        if (!client_->thread.works()) {
            state_ = Refused{curl_easy_strerror(CURLE_FAILED_INIT)};
        } else if (auto set_up = transfer_->set_up(); !set_up) {
            state_ = Refused{set_up.error()};
        } else {
            client_->thread.attach(transfer_);
        }
    }

    // Whether a wait for progress is over for this request, given the transfer's events at its start.
    std::uint64_t events() const { return transfer_ ? transfer_->events() : 0; }
    bool settled_since(std::uint64_t seen) const {
        return !transfer_ || std::holds_alternative<Refused>(state_) || transfer_->settled_since(seen);
    }

    // Where the request stands for a wait that the network has delivered what it can (see drain_wait.h).
    net::DrainLook drain_look() const {
        using State = net::DrainLook::State;
        if (!transfer_ || std::holds_alternative<Refused>(state_)) return {State::settled, {}};
        if (std::holds_alternative<Finishing>(state_))
            return {transfer_->body_complete() ? State::settled : State::held, {}};
        if (transfer_->over()) return {State::settled, {}};  // the next pump takes it
        if (transfer_->paused()) return {State::held, {}};  // our disk holds the bytes back, not the server
        return {State::moving, transfer_->last_event()};
    }

    // The per-frame step: makes an outcome visible, or charges the frame to the time-outs.
    void advance(double frame_seconds, const HttpOptions& options) {
        if (done()) return;
        if (auto* refused = std::get_if<Refused>(&state_)) return complete(std::move(refused->error));
        look_ = transfer_->look();
        if (look_.head_version != head_version_) {
            head_ = transfer_->head();
            head_version_ = look_.head_version;
        }
        if (look_.over) {
            if (!std::holds_alternative<Finishing>(state_)) {
                transfer_->finish_body();
                state_ = Finishing{};
                // The file's outcome shows at a later pump, never the one that began completing it (as in the
                // web client), so which frame it shows in does not depend on how quick the file's worker is.
                if (transfer_->writes_file()) return;
            }
            if (!transfer_->body_complete()) return;  // shown once the file is complete on disk
            std::string error = transfer_->outcome();
            head_ = transfer_->head();
            look_.status = head_.status;
            body_ = transfer_->take_body();  // an error page's too
            sha256_ = transfer_->body_sha256();
            return complete(std::move(error));
        }
        if (std::string timed_out = clock_.charge(frame_seconds, look_.head_seen, look_.moved, options);
            !timed_out.empty())
            complete(std::move(timed_out));
    }

    // The client is going away: nothing will move this transfer any more.
    void abandon() {
        if (!done()) complete("HTTP client closed");
    }

private:
    void complete(std::string error) {
        error_ = std::move(error);
        state_ = Done{};
        release();
    }

    void release() {
        if (transfer_) {
            transfer_->close_body_file();  // its writer stops here, on this thread, before anyone goes on
            client_->thread.detach(transfer_);
        }
        transfer_.reset();
        client_->active.erase(this);
    }

    std::string url_;
    std::shared_ptr<Client> client_;
    std::shared_ptr<Transfer> transfer_;  // until done
    State state_ = Running{};
    TransferClock clock_;
    net::TransferLook look_;  // as of the last pump
    net::ResponseHead head_;
    std::uint64_t head_version_ = 0;
    std::string error_;
    std::vector<std::uint8_t> body_;  // once done
    std::string sha256_;
};

class CurlHttp : public Http {
public:
    CurlHttp(HttpOptions options, std::function<void()> on_moved) : options_(options) {
        init_curl_once();
        client_ = std::make_shared<Client>(std::move(on_moved));
    }

    ~CurlHttp() override {
        client_->thread.stop();
        for (auto& request : live()) request->abandon();
    }
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    using Http::get;
    std::shared_ptr<HttpRequest> get(const std::string& url, const HttpRequestOptions& options) override {
        const std::uint64_t cap = options.max_body_bytes ? options.max_body_bytes : options_.max_body_bytes;
        auto request = std::make_shared<CurlRequest>(url, client_, options, cap);
        client_->active[request.get()] = request;
        request->start();
        return request;
    }

    void pump(double frame_seconds) override {
        for (auto& request : live()) request->advance(frame_seconds, options_);
    }

    bool in_flight() const override { return !client_->active.empty(); }

    void wait_for_progress(int max_ms) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, max_ms));
        std::vector<std::pair<std::shared_ptr<CurlRequest>, std::uint64_t>> watched;
        for (auto& request : live()) watched.emplace_back(request, request->events());
        if (watched.empty()) return;
        client_->thread.wait(until, [&] {
            return std::all_of(watched.begin(), watched.end(),
                               [](const auto& entry) { return entry.first->settled_since(entry.second); });
        });
    }

    void wait_until_drained(int quiet_ms, int max_ms) override {
        struct Transport : net::DrainTransport {
            explicit Transport(CurlHttp& http) : http(http) {}
            std::vector<net::DrainLook> look() override {
                std::vector<net::DrainLook> looks;
                for (auto& request : http.live()) looks.push_back(request->drain_look());
                return looks;
            }
            std::uint64_t begin_turn() override { return http.client_->thread.begin_turn(); }
            bool turn_over(std::uint64_t ticket) override { return http.client_->thread.turn_over(ticket); }
            void nap(net::DrainClock::time_point until) override { http.client_->thread.nap(until); }
            CurlHttp& http;
        } transport(*this);
        net::wait_until_drained(transport, std::chrono::milliseconds(std::max(0, quiet_ms)),
                                net::DrainClock::now() + std::chrono::milliseconds(std::max(0, max_ms)));
    }

private:
    std::vector<std::shared_ptr<CurlRequest>> live() const {
        std::vector<std::shared_ptr<CurlRequest>> requests;
        for (auto& [key, weak] : client_->active) {
            if (auto request = weak.lock()) requests.push_back(std::move(request));
        }
        return requests;
    }

    HttpOptions options_;
    std::shared_ptr<Client> client_;
};

}  // namespace

std::unique_ptr<Http> make_curl_http(HttpOptions options, std::function<void()> on_moved) {
    return std::make_unique<CurlHttp>(options, std::move(on_moved));
}

}  // namespace qm
