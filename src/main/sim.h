// The headless hub driver: reads script commands, runs the hub in virtual time (frames of exactly 1/60 s)
// and prints what happens, one `KIND: TEXT` event a line. The contract is docs/sim.md.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/headless_ads.h"
#include "platform/headless/headless_webview.h"
#include "main/runtime.h"
#include "main/sim_text.h"
#include "platform/core/log.h"

namespace qm {

struct SimConfig {
    std::string data_dir;       // the persistent data folder (must exist)
    std::string scene_file;
    std::string settings_file;
};

class Sim {
public:
    Sim(SimConfig config, std::ostream& out);
    ~Sim();

    // Runs every command of `script`, or those up to the hub's quit; 0 at its end (or the quit), 2 (with a line
    // on `err`) at the first command that cannot be understood or carried out.
    int run(std::istream& script, std::ostream& err);
    // One command; false and `error` set when it cannot be carried out.
    bool execute(const std::string& line, std::string& error);

    Runtime* runtime() { return runtime_.get(); }
    HeadlessWebViews* webviews() { return headless_ ? &headless_->webviews : nullptr; }
    HeadlessDevice* device() { return headless_ ? &headless_->device : nullptr; }
    HeadlessInput* input() { return headless_ ? &headless_->input : nullptr; }
    HeadlessAds* ads() { return ads_.get(); }
    void frames(long count);
    // True once the hub asked the device to quit: no frame runs and no command is carried out after that.
    bool ended() const { return headless_ && headless_->device.quit_requested(); }

private:
    // One script command (sim_commands.cpp). `usage` is the text after "usage: " when the words do not fit;
    // a command without one takes no argument.
    enum class Phase { setup, running };
    struct Command {
        const char* name;
        Phase phase;
        long min_args;
        long max_args;    // -1: any number
        bool needs_rest;  // the text after the command may not be empty
        const char* usage;
        bool (*run)(Sim& sim, const SimLine& line, std::string& error);
    };
    static const std::vector<Command>& commands();
    bool call(const SimLine& line, std::string& error);
    GameObject& root() { return *runtime_->world->scene_root(); }
    bool start(std::string& error);
    void emit(std::string_view kind, std::string_view text);

    SimConfig config_;
    std::ostream& out_;
    HeadlessDeviceState device_state_;
    std::vector<std::pair<std::string, std::string>> setting_overrides_;
    std::vector<std::string> granted_;
    std::unique_ptr<Runtime> runtime_;
    int stall_wait_ms_ = 20000;  // how long a frame waits at most for the network to go quiet
    std::unique_ptr<HeadlessBackends> headless_;
    HeadlessAdScript ad_script_;
    std::unique_ptr<HeadlessAds> ads_;
    std::vector<std::unique_ptr<GameObject>> transient_;
    LogSink previous_sink_;  // objects handed to operations by name
};

}  // namespace qm
