/*
 * Loads a list of named sounds from scene data and controls their playback by name. The list has
 * to be filled before awake(), which makes the audio sources once; an entry without a source is
 * skipped by the play, stop, pause and resume calls.
 */
#include "app/audio_manager.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/services.h"

using namespace qm;

void AudioManager::describe(TypeBuilder<AudioManager>& t) {
    t.custom("sounds", [](AudioManager& m, const nlohmann::json& v, FieldContext& ctx) {
        if (!v.is_array()) ctx.fail("sounds are an array of {name, clip, volume, pitch, loop}");
        // Clearing first makes a repeated load replace the list instead of adding to it.
        m.sounds.clear();
        for (const auto& e : v) {
            if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
                ctx.fail("a sound entry needs a \"name\" text");
            // Keys missing from the entry keep Sound's defaults: volume 1, pitch 1, no loop.
            Sound s;
            s.name = e["name"].get<std::string>();
            if (e.contains("clip")) field_io::load(s.clip, e["clip"], ctx);
            if (e.contains("volume")) field_io::load(s.volume, e["volume"], ctx);
            if (e.contains("pitch")) field_io::load(s.pitch, e["pitch"], ctx);
            if (e.contains("loop")) field_io::load(s.loop, e["loop"], ctx);
            m.sounds.push_back(std::move(s));
        }
    });
    t.op("Play_Sound", &AudioManager::Play_Sound)
        .op("Stop_Sound", &AudioManager::Stop_Sound)
        .op("Pause_Sound", &AudioManager::Pause_Sound)
        .op("Resume_Sound", &AudioManager::Resume_Sound);
}

void AudioManager::awake() {
    Audio* audio = services().audio;
    // Without an audio service the sources stay null and the sound calls do nothing.
    if (!audio) return;
    for (Sound& s : sounds) s.source = audio->create_source({s.name, s.clip, s.volume, s.pitch, s.loop});
}

// With duplicate names the first entry wins. The pointer goes into the vector, so it holds only
// until the list changes.
Sound* AudioManager::find(const std::string& name) {
    for (Sound& s : sounds)
        if (s.name == name) return &s;
    debug_warning(concat("Sound:", name, "not found!"));
    return nullptr;
}

void AudioManager::Play_Sound(std::string name) {
    if (Sound* s = find(name); s && s->source) s->source->play();
}
void AudioManager::Stop_Sound(std::string name) {
    if (Sound* s = find(name); s && s->source) s->source->stop();
}
void AudioManager::Pause_Sound(std::string name) {
    if (Sound* s = find(name); s && s->source) s->source->pause();
}
void AudioManager::Resume_Sound(std::string name) {
    if (Sound* s = find(name); s && s->source) s->source->resume();
}
