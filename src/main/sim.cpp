/*
 * Drives the hub from a text script without a display, in simulated time. run reads the script
 * line by line and execute matches each command with a table row, which says in which phase it is
 * allowed and how many arguments it takes. runtime_ marks the phase: it is null until start has
 * succeeded, and setup commands are refused afterwards. frames then steps the hub, letting
 * transfers and background jobs settle before each frame. Log and trace lines both leave through
 * emit.
 */
#include "main/sim.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "main/sim_ads.h"
#include "main/sim_text.h"
#include "platform/core/log.h"
#include "platform/headless/traced_http.h"
#include "platform/net/redact.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/transform.h"

namespace qm {

namespace {

// Each frame advances the hub by this fixed step, whatever the real time taken: 60 frames are one
// simulated second.
constexpr double frame_seconds = 1.0 / 60.0;
// A transfer has taken in what its server sent once no byte came for this long (and a last look at the
// connection found nothing more): long enough for a local server's next write, short enough that a frame
// with a silent server in it stays quick.
constexpr int quiet_ms = 40;
// A package being unpacked is waited for (bounded), so its outcome shows in the same frame on every machine.
constexpr int background_wait_ms = 10000;

}  // namespace

// `args` holds the words split at white space, `rest` the text after the command with its inner
// spacing kept. "say a  b" gives the args "a" and "b" and the rest "a  b".
SimLine split_line(const std::string& line, std::string& command) {
    std::istringstream in(line);
    SimLine out;
    in >> command;
    for (std::string w; in >> w;) out.args.push_back(w);
    out.rest = rest_after(line, 1);
    return out;
}

// stol throws when there are no digits or the number does not fit, and both end as false. On "12x"
// it reads two of three characters, so the result is false although `out` is already 12.
bool parse_long(const std::string& s, long& out) {
    try {
        std::size_t used = 0;
        out = std::stol(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

bool parse_double(const std::string& s, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(s, &used);
        // stod also reads "inf" and "nan"; isfinite refuses them.
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// Skips `words` words and the blanks after them. With 0 it only strips leading blanks, which is
// how run trims a line; with too few words the result is empty.
std::string rest_after(const std::string& line, int words) {
    std::size_t at = 0;
    for (int i = 0; i < words; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) return "";
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return "";
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? "" : line.substr(at);
}

Sim::Sim(SimConfig config, std::ostream& out) : config_(std::move(config)), out_(out) {
    device_state_.version_name = QM_VERSION_NAME;
    device_state_.data_folder = config_.data_dir;
}

Sim::~Sim() {
    // The runtime goes first, while the sink that calls emit on this object is still in place for
    // what it logs on the way down.
    runtime_.reset();
    if (previous_sink_) set_log_sink(std::move(previous_sink_));
}

void Sim::emit(std::string_view kind, std::string_view text) {
    out_ << kind << ": " << mask_secrets(text) << '\n';
}

int Sim::run(std::istream& script, std::ostream& err) {
    std::string line;
    long number = 0;
    while (std::getline(script, line)) {
        // Blank lines and comments count too, so the number in an error matches the script.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string trimmed = rest_after(line, 0);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (ended()) break;  // the hub quit: what follows would drive an app that is gone
        std::string error;
        if (!execute(trimmed, error)) {
            // Flushed before the error is written, so the output leading up to it comes first.
            out_.flush();
            err << "script line " << number << ": " << mask_secrets(trimmed) << ": " << mask_secrets(error) << '\n';
            return 2;
        }
    }
    out_.flush();
    return 0;
}

bool Sim::execute(const std::string& line, std::string& error) {
    std::string cmd;
    SimLine words = split_line(line, cmd);
    if (cmd.empty()) return true;
    // Handled ahead of the table and its phase checks, so it works before and after the start;
    // before it, the ads pointer is null.
    if (cmd == "ad") return sim_ad_command(words.args, ad_script_, ads_.get(), error);
    const auto& table = commands();
    const auto row = std::find_if(table.begin(), table.end(), [&](const Command& c) { return cmd == c.name; });
    const bool setup = row != table.end() && row->phase == Phase::setup;
    if (setup && runtime_) {
        error = "'" + cmd + "' belongs before 'start'";
        return false;
    }
    // Tested before the unknown-command case, so an unknown word ahead of the start gets this
    // message.
    if (!setup && !runtime_) {
        error = "the hub has not started: 'start' comes first";
        return false;
    }
    if (row == table.end()) {
        error = "unknown command '" + cmd + "'";
        return false;
    }
    const long count = static_cast<long>(words.args.size());
    // `row` is valid from here on, as the missing row has returned above. A negative max_args
    // means no upper limit.
    const bool fits = count >= row->min_args && (row->max_args < 0 || count <= row->max_args) &&
                      (!row->needs_rest || !words.rest.empty());
    if (fits && row->run(*this, words, error)) return true;
    // A command that fails without a message of its own gets its usage line, as does a wrong
    // number of arguments.
    if (error.empty())
        error = row->usage ? std::string("usage: ") + row->usage : "'" + cmd + "' takes no argument";
    return false;
}

bool Sim::start(std::string& error) {
    auto read = Settings::from_file(config_.settings_file);
    if (!read) {
        error = read.error();
        return false;
    }
    Settings settings = *std::move(read);
    for (auto& [k, v] : setting_overrides_) settings.set(k, v);
    // Runs after the overrides are in, so a bad one fails here, before the log sink is replaced.
    if (auto numbers = settings.check_numbers(); !numbers) {
        error = numbers.error();
        return false;
    }
    previous_sink_ = set_log_sink([this](LogLevel level, std::string_view line) {
        emit(log_level_name(level), line);
    });
    auto runtime = std::make_unique<Runtime>(std::move(settings));
    runtime->trace.set_sink([this](std::string_view kind, std::string_view text) { emit(kind, text); });
    // The wrapper takes over the client the Runtime made, so services.http must be pointed at the
    // wrapper. This comes before runtime->start, which hands the client to the remote
    // configuration.
    runtime->http = std::make_unique<TracedHttp>(std::move(runtime->http), runtime->trace);
    runtime->services.http = runtime->http.get();
    headless_ = std::make_unique<HeadlessBackends>(runtime->services, *runtime->world, runtime->trace,
                                                   device_state_);
    for (const std::string& name : granted_) headless_->permissions.grant(name);
    ads_ = std::make_unique<HeadlessAds>(runtime->services, *runtime->world, ad_script_, runtime->trace);
    if (auto started = runtime->start(config_.scene_file); !started) {
        error = started.error();
        return false;
    }
    // Seconds to milliseconds: 30 becomes 30000. The limit of one hour, 3600000, keeps the cast
    // within an int.
    stall_wait_ms_ = static_cast<int>(
        std::clamp(runtime->settings.get_number("http_stall_timeout", HttpOptions{}.stall_timeout_seconds) * 1000.0,
                   0.0, 3600.0 * 1000.0));
    // Handed over only after a successful start, so a failed one leaves runtime_ null; frames
    // needs it set.
    runtime_ = std::move(runtime);
    frames(1);
    return true;
}

// Checks ended() before each frame, so a hub that quits midway skips the rest of the count.
void Sim::frames(long count) {
    for (long i = 0; i < count && !ended(); ++i) {
        // Bounded by the stall time-out: a server still sending after that long is not waited for further.
        if (runtime_->http->in_flight()) runtime_->http->wait_until_drained(quiet_ms, stall_wait_ms_);
        // Waited for after the transfers and before the frame, so that this frame can already see
        // the finished jobs.
        if (runtime_->background.busy()) runtime_->background.wait_idle(background_wait_ms);
        runtime_->frame(frame_seconds);
        // The sim's redraw gate: what a screen reader would meet after this frame.
        const HeadlessDeviceState& screen = headless_->device.state();
        runtime_->sync_accessibility(camera_transform(screen.screen_width, screen.screen_height), screen.screen_width,
                                     screen.screen_height);
    }
}

}  // namespace qm
