/*
 * Lets the page play the hub's sounds: each source object holds just the id that qm_audio_source
 * gave it and passes every call on with that id. WebAudio opens the page's audio when made and
 * closes it when destroyed. The sources keep no pointer to it, so they can be called after it has
 * gone.
 */
#include "platform/web/web_audio.h"

extern "C" {
void qm_audio_open();
void qm_audio_close();
int qm_audio_source(const char* path, double volume, double pitch, int loop);
void qm_audio_drop(int id);
void qm_audio_play(int id);
void qm_audio_stop(int id);
void qm_audio_pause(int id);
void qm_audio_resume(int id);
int qm_audio_playing(int id);
void qm_audio_listener(int paused);
}

namespace qm {
namespace {

// The page keeps the source's state; an id the page no longer knows (the sound closed) is ignored there.
class WebSource : public AudioSource {
public:
    explicit WebSource(int id) : id_(id) {}
    ~WebSource() override { qm_audio_drop(id_); }
    // A copy would drop the same id a second time.
    WebSource(const WebSource&) = delete;
    WebSource& operator=(const WebSource&) = delete;

    void play() override { qm_audio_play(id_); }
    void stop() override { qm_audio_stop(id_); }
    void pause() override { qm_audio_pause(id_); }
    void resume() override { qm_audio_resume(id_); }
    bool playing() const override { return qm_audio_playing(id_) != 0; }

private:
    int id_;
};

}  // namespace

WebAudio::WebAudio(std::string assets_dir) : assets_dir_(std::move(assets_dir)) { qm_audio_open(); }

WebAudio::~WebAudio() { qm_audio_close(); }

std::unique_ptr<AudioSource> WebAudio::create_source(const AudioClipSettings& settings) {
    const std::string& clip = settings.clip;
    // An empty clip or an absolute path is passed as it stands; with assets_dir_ "/assets",
    // "a.ogg" becomes "/assets/a.ogg".
    std::string path = clip.empty() || clip[0] == '/' ? clip : assets_dir_ + "/" + clip;
    return std::make_unique<WebSource>(qm_audio_source(path.c_str(), settings.volume, settings.pitch,
                                                       settings.loop ? 1 : 0));
}

void WebAudio::set_listener_paused(bool paused) {
    // Kept here as well, so listener_paused answers without asking the page.
    listener_paused_ = paused;
    qm_audio_listener(paused ? 1 : 0);
}

}  // namespace qm
