// The desktop's sound: SDL2_mixer, one mixer channel per source. The device opens in the background; with no
// audio device (a build machine, a virtual display) the sources are silent but keep their state, and nothing
// fails.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio.h"

namespace qm {

struct SdlMixer;

class SdlAudio : public Audio {
public:
    // Clip paths are read relative to `assets_dir`.
    explicit SdlAudio(std::string assets_dir);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Sources may outlive this object; they fall silent when it goes.
    std::unique_ptr<AudioSource> create_source(const AudioClipSettings& settings) override;
    void set_listener_paused(bool paused) override;
    bool listener_paused() const override;

    // Each frame: takes the device over once it has opened (sources made before then join it).
    void poll();
    // Waits for the device's opening to be over.
    bool has_device() const;
    // Whether the opening is over, so that another piece may start SDL subsystems of its own.
    bool opening_done() const;

private:
    std::shared_ptr<SdlMixer> mixer_;
};

}  // namespace qm
