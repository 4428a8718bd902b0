#include "platform/headless/headless.h"

namespace qm {
namespace {

// The flag changes only through these four calls, so a clip never ends by itself: after play() or
// resume(), playing() stays true until pause() or stop(). Those two leave the same state and
// differ only in the traced line.
class HeadlessSource : public AudioSource {
public:
    HeadlessSource(std::string name, const Trace& trace) : name_(std::move(name)), trace_(trace) {}
    void play() override {
        playing_ = true;
        trace_.event("sound", "play " + name_);
    }
    void stop() override {
        playing_ = false;
        trace_.event("sound", "stop " + name_);
    }
    void pause() override {
        playing_ = false;
        trace_.event("sound", "pause " + name_);
    }
    void resume() override {
        playing_ = true;
        trace_.event("sound", "resume " + name_);
    }
    bool playing() const override { return playing_; }

private:
    std::string name_;
    const Trace& trace_;
    bool playing_ = false;
};

}  // namespace

// Only the clip's name is used, to label its trace lines. The source keeps a reference to the
// trace, which must outlive it.
std::unique_ptr<AudioSource> HeadlessAudio::create_source(const AudioClipSettings& settings) {
    return std::make_unique<HeadlessSource>(settings.name, trace_);
}

}  // namespace qm

#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/settings/settings.h"

namespace qm {

// Members are built in the order the class declares them, so device is ready when images asks it
// for the data folder. Moving images above device would read an unbuilt object. services.http is
// dereferenced here and must already be set.
HeadlessBackends::HeadlessBackends(Services& services, World& world, const Trace& trace,
                                   HeadlessDeviceState device_state)
    : audio(trace),
      device(std::move(device_state), trace),
      webviews(trace),
      images(*services.http, decode_png_or_jpeg,
             ImageDownloaderOptions{path_join(device.data_folder(), "cache/images"), nullptr, &trace}),
      permissions(world, trace),
      push(trace) {
    services.audio = &audio;
    services.input = &input;
    services.device = &device;
    services.webviews = &webviews;
    services.images = &images;
    // Without settings the downloader keeps its built-in limits.
    if (services.settings) images.apply_settings(*services.settings);
    services.clipboard = &clipboard;
    services.permissions = &permissions;
    services.push = &push;
    services.accessibility = &accessibility;
    // The callback captures this object's address, so the object must live as long as the world
    // can still run it.
    world.add_event_source([this] {
        input.begin_frame();
        webviews.poll();
        images.poll();
        permissions.poll();
    });
}

}  // namespace qm
