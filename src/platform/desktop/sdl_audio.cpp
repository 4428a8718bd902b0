#include "platform/desktop/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/worker.h"

namespace qm {

namespace {
class SdlSource;
}

struct SdlMixer {
    bool open = false;
    bool listener_paused = false;
    std::string assets_dir;
    std::map<std::string, Mix_Chunk*> chunks;  // by path; null: could not be read (warned once)
    int channels = 0;
    std::vector<int> free_channels;
    std::vector<SdlSource*> sources;

    // The device opens on a worker of its own (it can take a tenth of a second), so the window's first
    // frame does not wait for it; sources made before it is open wait in `waiting` and join when it is.
    // The worker alone writes the two results below; the main thread reads them once it has waited for it.
    std::unique_ptr<Worker> opener;
    std::atomic<bool> opener_done{false};
    bool opened_ok = false;
    std::string open_error;
    std::vector<SdlSource*> waiting;
    // Takes over the device once the thread is done (`wait`: waits for it).
    void settle(bool wait = false);

    Mix_Chunk* chunk(const std::string& clip) {
        std::string path = clip.empty() || clip[0] == '/' ? clip : assets_dir + "/" + clip;
        auto it = chunks.find(path);
        if (it != chunks.end()) return it->second;
        Mix_Chunk* c = Mix_LoadWAV(path.c_str());
        if (!c) debug_warning(concat("sound: cannot read ", path, ": ", Mix_GetError()));
        chunks[path] = c;
        return c;
    }
    int take_channel() {
        if (free_channels.empty()) {
            channels = Mix_AllocateChannels(channels + 1);
            return channels - 1;
        }
        int c = free_channels.back();
        free_channels.pop_back();
        return c;
    }
    void close();
};

namespace {

class SdlSource : public AudioSource {
public:
    SdlSource(std::shared_ptr<SdlMixer> mixer, const AudioClipSettings& settings)
        : mixer_(std::move(mixer)), clip_(settings.clip), loop_(settings.loop) {
        // SDL_mixer has no pitch; the clip plays at its own speed.
        volume_ = static_cast<int>(std::lround(std::clamp(settings.volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
        mixer_->settle();
        if (mixer_->open)
            connect();
        else if (mixer_->opener)
            mixer_->waiting.push_back(this);
    }
    ~SdlSource() override {
        std::erase(mixer_->waiting, this);
        if (!audible()) return;
        Mix_HaltChannel(channel_);
        mixer_->free_channels.push_back(channel_);
        std::erase(mixer_->sources, this);
    }

    void play() override {
        state_ = State::playing;
        if (!audible()) return;
        Mix_HaltChannel(channel_);
        Mix_Volume(channel_, volume_);
        if (Mix_PlayChannel(channel_, chunk_, loop_ ? -1 : 0) < 0) {
            debug_warning(concat("sound: cannot play: ", Mix_GetError()));
            return;
        }
        if (mixer_->listener_paused) Mix_Pause(channel_);
    }
    void stop() override {
        state_ = State::stopped;
        if (audible()) Mix_HaltChannel(channel_);
    }
    void pause() override {
        if (state_ != State::playing) return;
        state_ = State::paused;
        if (audible()) Mix_Pause(channel_);
    }
    void resume() override {
        if (state_ != State::paused) return;
        state_ = State::playing;
        if (audible() && !mixer_->listener_paused) Mix_Resume(channel_);
    }
    bool playing() const override {
        if (state_ != State::playing) return false;
        // A clip that played to its end is no longer playing; a silent source cannot tell, so it says yes.
        return !audible() || Mix_Playing(channel_) != 0;
    }

    // The listener pause comes and goes over the source's own state.
    void listener_changed(bool paused) {
        if (!audible() || state_ != State::playing) return;
        if (paused)
            Mix_Pause(channel_);
        else
            Mix_Resume(channel_);
    }
    void mixer_closing() { chunk_ = nullptr; }

    // The device opened after the source was made: music asked to play meanwhile starts now; a short sound
    // asked for then is past.
    void device_opened() {
        connect();
        if (!audible() || state_ != State::playing) return;
        if (!loop_) {
            state_ = State::stopped;
            return;
        }
        Mix_Volume(channel_, volume_);
        if (Mix_PlayChannel(channel_, chunk_, -1) < 0) return;
        if (mixer_->listener_paused) Mix_Pause(channel_);
    }

private:
    enum class State { stopped, playing, paused };
    bool audible() const { return chunk_ && channel_ >= 0 && mixer_->open; }
    void connect() {
        chunk_ = mixer_->chunk(clip_);
        if (!chunk_) return;
        channel_ = mixer_->take_channel();
        mixer_->sources.push_back(this);
    }

    std::shared_ptr<SdlMixer> mixer_;
    std::string clip_;
    Mix_Chunk* chunk_ = nullptr;
    int channel_ = -1;
    int volume_ = MIX_MAX_VOLUME;
    bool loop_;
    State state_ = State::stopped;
};

}  // namespace

void SdlMixer::settle(bool wait) {
    if (!opener || (!wait && !opener_done.load())) return;
    opener->wait_idle();
    opener.reset();
    if (!opened_ok) {
        debug_warning(concat("no audio device (", open_error, "); the hub plays silently"));
        waiting.clear();
        return;
    }
    channels = Mix_AllocateChannels(0);
    open = true;
    for (SdlSource* s : std::exchange(waiting, {})) s->device_opened();
}

void SdlMixer::close() {
    settle(true);
    if (!open) return;
    for (SdlSource* s : sources) s->mixer_closing();
    sources.clear();
    Mix_HaltChannel(-1);
    for (auto& [path, c] : chunks)
        if (c) Mix_FreeChunk(c);
    chunks.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open = false;
}

SdlAudio::SdlAudio(std::string assets_dir) : mixer_(std::make_shared<SdlMixer>()) {
    mixer_->assets_dir = std::move(assets_dir);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // GTK owns the process; Ctrl-C stays as it is
    // Until it is done, the thread alone touches SDL; the main thread takes over in `settle`.
    SdlMixer* m = mixer_.get();
    m->opener = std::make_unique<Worker>("audio-open");
    m->opener->post([m](std::stop_token) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            m->open_error = SDL_GetError();
        } else {
            Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
            if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
                m->open_error = Mix_GetError();
                Mix_Quit();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            } else {
                m->opened_ok = true;
            }
        }
        m->opener_done.store(true);
    });
}

SdlAudio::~SdlAudio() { mixer_->close(); }

void SdlAudio::poll() { mixer_->settle(); }

std::unique_ptr<AudioSource> SdlAudio::create_source(const AudioClipSettings& settings) {
    return std::make_unique<SdlSource>(mixer_, settings);
}

void SdlAudio::set_listener_paused(bool paused) {
    mixer_->settle();
    if (mixer_->listener_paused == paused) return;
    mixer_->listener_paused = paused;
    for (SdlSource* s : mixer_->sources) s->listener_changed(paused);
}

bool SdlAudio::listener_paused() const { return mixer_->listener_paused; }
bool SdlAudio::opening_done() const { return mixer_->opener_done.load(); }

bool SdlAudio::has_device() const {
    mixer_->settle(true);
    return mixer_->open;
}

}  // namespace qm
