#include "platform/desktop/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/core/log.h"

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
        : mixer_(std::move(mixer)), loop_(settings.loop) {
        // SDL_mixer has no pitch; the clip plays at its own speed.
        if (!mixer_->open) return;
        chunk_ = mixer_->chunk(settings.clip);
        if (!chunk_) return;
        channel_ = mixer_->take_channel();
        volume_ = static_cast<int>(std::lround(std::clamp(settings.volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
        mixer_->sources.push_back(this);
    }
    ~SdlSource() override {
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

private:
    enum class State { stopped, playing, paused };
    bool audible() const { return chunk_ && channel_ >= 0 && mixer_->open; }

    std::shared_ptr<SdlMixer> mixer_;
    Mix_Chunk* chunk_ = nullptr;
    int channel_ = -1;
    int volume_ = MIX_MAX_VOLUME;
    bool loop_;
    State state_ = State::stopped;
};

}  // namespace

void SdlMixer::close() {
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
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        debug_warning(concat("no audio device (", SDL_GetError(), "); the hub plays silently"));
        return;
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        debug_warning(concat("no audio device (", Mix_GetError(), "); the hub plays silently"));
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    mixer_->channels = Mix_AllocateChannels(0);
    mixer_->open = true;
}

SdlAudio::~SdlAudio() { mixer_->close(); }

std::unique_ptr<AudioSource> SdlAudio::create_source(const AudioClipSettings& settings) {
    return std::make_unique<SdlSource>(mixer_, settings);
}

void SdlAudio::set_listener_paused(bool paused) {
    if (mixer_->listener_paused == paused) return;
    mixer_->listener_paused = paused;
    for (SdlSource* s : mixer_->sources) s->listener_changed(paused);
}

bool SdlAudio::listener_paused() const { return mixer_->listener_paused; }
bool SdlAudio::has_device() const { return mixer_->open; }

}  // namespace qm
