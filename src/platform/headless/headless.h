// The headless runtime's stand-ins for the display-bound platform pieces. Each reports what it is asked to
// do through the Trace (the sim prints it as `KIND: TEXT`); scripts set what the device answers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/trace/trace.h"

namespace qm {

class HeadlessAudio : public Audio {
public:
    explicit HeadlessAudio(const Trace& trace) : trace_(trace) {}
    std::unique_ptr<AudioSource> create_source(const AudioClipSettings& settings) override;
    void set_listener_paused(bool paused) override { paused_ = paused; }
    bool listener_paused() const override { return paused_; }

private:
    const Trace& trace_;
    bool paused_ = false;
};

// The script presses the back key for the next frame.
class HeadlessInput : public BackKeyInput {};

struct HeadlessDeviceState {
    int screen_width = 1600;
    int screen_height = 720;
    std::string version_name;
    PlatformId platform = PlatformId::android;
    Reachability reachability = Reachability::not_reachable;
    std::string data_folder;
};

class HeadlessDevice : public Device {
public:
    HeadlessDevice(HeadlessDeviceState state, const Trace& trace) : state_(std::move(state)), trace_(trace) {}
    int screen_width() const override { return state_.screen_width; }
    int screen_height() const override { return state_.screen_height; }
    void set_sleep_never() override { sleep_never_ = true; }
    std::string version_name() const override { return state_.version_name; }
    PlatformId platform() const override { return state_.platform; }
    Reachability reachability() const override { return state_.reachability; }
    std::string data_folder() const override { return state_.data_folder; }
    void open_url(const std::string& url) override {
        trace_.event("open", url);
        if (opens_fail) open_failures_.push_back(url);
    }
    std::vector<std::string> take_open_failures() override { return std::exchange(open_failures_, {}); }
    bool opens_fail = false;  // no handler for any address (the sim's `open fail`)
    void quit() override {
        quit_requested_ = true;
        trace_.event("quit", "");
    }
    void vibrate() override { trace_.event("vibrate", ""); }

    bool sleep_never() const { return sleep_never_; }
    bool quit_requested() const { return quit_requested_; }
    HeadlessDeviceState& state() { return state_; }

private:
    HeadlessDeviceState state_;
    std::vector<std::string> open_failures_;
    const Trace& trace_;
    bool sleep_never_ = false;
    bool quit_requested_ = false;
};

}  // namespace qm

#include "platform/image/image_downloader.h"

#include "platform/headless/headless_accessibility.h"
#include "platform/headless/headless_clipboard.h"
#include "platform/headless/headless_permissions.h"
#include "platform/headless/headless_push.h"
#include "platform/headless/headless_webview.h"

namespace qm {

struct Services;
class World;

// Every headless stand-in at once, put into a runtime's services and its world's event step (the back key,
// due page-finished reports, finished image downloads). The image downloader is the real one, over the
// services' HTTP, which must be set. Made before the runtime starts; lives as long as the runtime's world.
class HeadlessBackends {
public:
    HeadlessBackends(Services& services, World& world, const Trace& trace, HeadlessDeviceState device_state);
    HeadlessBackends(const HeadlessBackends&) = delete;
    HeadlessBackends& operator=(const HeadlessBackends&) = delete;

    HeadlessAudio audio;
    HeadlessInput input;
    HeadlessDevice device;
    HeadlessWebViews webviews;
    ImageDownloader images;  // real downloads and decoding; the disk cache in the data folder's "cache"
    HeadlessClipboard clipboard;
    HeadlessPermissions permissions;
    HeadlessPush push;
    HeadlessAccessibility accessibility;
};

}  // namespace qm
