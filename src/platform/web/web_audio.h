// The browser runner's sound: Web Audio, one source node per playing source (js/audio_glue.js). The page's
// first user gesture starts the audio context, as browsers require; until then the sources keep their
// state and nothing is heard: music asked to play starts with the context, a short sound asked for before it
// is past, as on the desktop while its sound device opens. The clip files are read from the page's file
// system (the packed assets).
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio.h"

namespace qm {

class WebAudio : public Audio {
public:
    // Clip paths are read relative to `assets_dir`.
    explicit WebAudio(std::string assets_dir);
    ~WebAudio() override;
    WebAudio(const WebAudio&) = delete;
    WebAudio& operator=(const WebAudio&) = delete;

    // Sources may outlive this object; they fall silent when it goes.
    std::unique_ptr<AudioSource> create_source(const AudioClipSettings& settings) override;
    void set_listener_paused(bool paused) override;
    bool listener_paused() const override { return listener_paused_; }

private:
    std::string assets_dir_;
    bool listener_paused_ = false;
};

}  // namespace qm
