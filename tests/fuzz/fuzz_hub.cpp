/*
 * Drives a whole hub inside the test process, with a table in memory answering its HTTP requests.
 * The constructor places the fuzzed configuration in that table, points the settings at its
 * address and joins the runtime to the headless backends. start() then loads the scene, which
 * run_walk() needs because it looks for the downloader there. Frames advance by a fixed sixtieth
 * of a second, and a request stays pending until a pump looks up its address and settles it.
 */
#include "fuzz/fuzz_hub.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "content/game_downloader.h"
#include "platform/core/log.h"
#include "platform/net/body_file.h"
#include "platform/ui/slider.h"

namespace qm::fuzz {

// Failure is told by error_, not by the status: a body over the cap ends with status 200, an error
// and no body, while a refused connection keeps status 0.
class MemoryHttp::Request : public HttpRequest {
public:
    Request(std::string url, HttpRequestOptions options) : url_(std::move(url)), options_(std::move(options)) {}
    const std::string& url() const override { return url_; }
    bool done() const override { return done_; }
    float progress() const override { return done_ ? 1.0f : 0.0f; }
    const std::string& error() const override { return error_; }
    int status() const override { return status_; }
    const std::vector<std::uint8_t>& body() const override { return body_; }
    std::string text() const override { return std::string(body_.begin(), body_.end()); }
    // Moves the bytes out, so read body() or text() before this call, not after it.
    std::vector<std::uint8_t> take_body() override { return std::move(body_); }
    std::string body_sha256() const override { return sha256_; }

    void answer(const std::vector<std::uint8_t>* body) {
        done_ = true;
        if (!body) {
            error_ = "connection refused (there is no network in the fuzzer)";
            return;
        }
        status_ = 200;
        // A cap of 0 means no limit. With a cap of 100, a body of 100 bytes passes and one of 101
        // is refused before anything is hashed or written.
        if (options_.max_body_bytes && body->size() > options_.max_body_bytes) {
            error_ = "body larger than the limit of " + std::to_string(options_.max_body_bytes) + " bytes";
            return;
        }
        if (options_.sha256) sha256_ = sha256_hex(body->data(), body->size());
        // With a body file named, the bytes go to disk and body_ stays empty; the digest above is
        // taken for both routes.
        if (options_.body_file.empty()) {
            body_ = *body;
            return;
        }
        std::ofstream out(options_.body_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body->data()), static_cast<std::streamsize>(body->size()));
        // The flush brings a failed write to light here, and a file that could not be opened is
        // reported by the same test.
        if (!out.flush()) error_ = "cannot write " + options_.body_file;
    }

private:
    std::string url_;
    HttpRequestOptions options_;
    std::string sha256_;
    bool done_ = false;
    std::string error_;
    int status_ = 0;
    std::vector<std::uint8_t> body_;
};

std::shared_ptr<HttpRequest> MemoryHttp::get(const std::string& url, const HttpRequestOptions& options) {
    auto request = std::make_shared<Request>(url, options);
    // The list holds weak references, so a caller that drops its request cancels it: pump() skips
    // it and in_flight() stops counting it.
    pending_.push_back(request);
    return request;
}

void MemoryHttp::pump(double) {
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& weak : pending)
        if (auto request = weak.lock()) {
            // The lookup needs the exact address; any difference in the text counts as a refused
            // connection.
            auto it = answers_.find(request->url());
            request->answer(it == answers_.end() ? nullptr : &it->second);
        }
}

bool MemoryHttp::in_flight() const {
    for (auto& weak : pending_)
        if (!weak.expired()) return true;
    return false;
}

FuzzHub::FuzzHub(const std::string& data_dir, std::vector<std::uint8_t> config,
                 std::map<std::string, std::vector<std::uint8_t>> packages) {
    Settings settings = *Settings::from_file(std::string(QM_SOURCE_DIR) + "/assets/settings.json");
    const std::string config_url = "http://config.fuzz/config.json";
    settings.set("remote_config_url", config_url);
    runtime_ = std::make_unique<Runtime>(std::move(settings));
    // Set after the caller's packages, so the configuration wins if they hold the same address,
    // and before the table is moved into MemoryHttp.
    packages[config_url] = std::move(config);
    runtime_->http = std::make_unique<MemoryHttp>(std::move(packages));
    runtime_->services.http = runtime_->http.get();
    HeadlessDeviceState device;
    device.reachability = Reachability::via_local_area;
    device.data_folder = data_dir;
    headless_ = std::make_unique<HeadlessBackends>(runtime_->services, *runtime_->world, runtime_->trace, device);
}

// Members are destroyed in reverse order, which would take headless_ first. The reset makes the
// runtime go while the backends still exist.
FuzzHub::~FuzzHub() { runtime_.reset(); }

void FuzzHub::start() {
    if (auto started = runtime_->start(std::string(QM_SOURCE_DIR) + "/assets/scene.json"); !started) throw std::runtime_error(started.error());
    frames(1);
}

void FuzzHub::frames(int count) {
    for (int i = 0; i < count; ++i) {
        // As the sim does: a package being unpacked on its own thread is waited for, so that what a frame sees
        // does not depend on the machine's speed.
        if (runtime_->background.busy()) runtime_->background.wait_idle(10000);
        runtime_->frame(1.0 / 60.0);
    }
}

// False means either that the scene has no downloader with a slider, found before a frame is run,
// or that max_frames passed. At 60 frames a second, 600 frames are ten simulated seconds.
bool FuzzHub::run_walk(int max_frames) {
    GameDownloader* downloader = runtime_->world->scene_root()->get_component_in_children<GameDownloader>();
    if (!downloader || !downloader->downloadSlider) return false;
    GameObject& panel = downloader->game_object();
    GameObject& slider = downloader->downloadSlider->game_object();
    for (int i = 0; i < max_frames; ++i) {
        frames(1);
        // A hidden slider is not enough, since the panel may not be up yet; both must hold after
        // the same frame.
        if (panel.active_in_hierarchy() && !slider.active_self()) return true;
    }
    return false;
}

void silence_log() {
    set_log_sink([](LogLevel, std::string_view) {});
}

}  // namespace qm::fuzz
