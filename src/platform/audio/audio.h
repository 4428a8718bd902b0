// Sound playback as the hub needs it: one source per sound entry, and the engine-wide listener pause.
#pragma once

#include <memory>
#include <string>

namespace qm {

struct AudioClipSettings {
    std::string name;  // the entry's name, for diagnostics and traces
    std::string clip;  // path of the clip file
    float volume = 1;
    float pitch = 1;
    bool loop = false;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void play() = 0;    // from the start; a playing source starts over
    virtual void stop() = 0;
    virtual void pause() = 0;   // keeps the position
    virtual void resume() = 0;  // continues a paused source from its position
    virtual bool playing() const = 0;
};

class Audio {
public:
    virtual ~Audio() = default;
    virtual std::unique_ptr<AudioSource> create_source(const AudioClipSettings& settings) = 0;
    // The global listener pause: while on, nothing is heard.
    virtual void set_listener_paused(bool paused) = 0;
    virtual bool listener_paused() const = 0;
};

}  // namespace qm
