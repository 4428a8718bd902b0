// The hub's own sounds: one audio source per named entry, made when the manager wakes, found by exact name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/types.h"

struct Sound {
    std::string name;
    std::string clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    std::shared_ptr<qm::AudioSource> source;
};

class AudioManager : public qm::ComponentOf<AudioManager> {
public:
    std::vector<Sound> sounds;

    static void describe(qm::TypeBuilder<AudioManager>& type);
    void awake() override;

    void Play_Sound(std::string name);
    void Stop_Sound(std::string name);
    void Pause_Sound(std::string name);
    void Resume_Sound(std::string name);

private:
    Sound* find(const std::string& name);
};
