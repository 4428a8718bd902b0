// Global's sound setting: three states (music and effects, effects only, silence), applied to the hub's own
// sounds, shown by the indicators and passed to the running page.
#include "app/audio_manager.h"
#include "app/global.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/webview/webview.h"

using namespace qm;

// Looked up in the world on every call and not kept, so callers test the result for null before
// using it.
AudioManager* Global::audio_manager() const { return world().find_component<AudioManager>(); }

// A sound must pass every gate. With sound_val 2 (bg_music 0, vfx_sound 1) "click" plays but
// "Bg_snd" does not; with 3 neither does, since vfx_sound gates the music as well.
void Global::Play_Sound(std::string snd_name) {
    if (services().audio && services().audio->listener_paused()) return;
    if (snd_name == "Bg_snd" && bg_music != 1) return;
    if (vfx_sound != 1) return;
    if (AudioManager* m = audio_manager()) m->Play_Sound(snd_name);
}

// Resuming goes through Play_Sound and so obeys the same gates: the flags must already allow the
// sound.
void Global::UnPause_Sound(std::string snd_name) { Play_Sound(std::move(snd_name)); }

void Global::Stop_Sound(std::string snd_name) {
    if (AudioManager* m = audio_manager()) m->Stop_Sound(snd_name);
}

void Global::Pause_Sound(std::string snd_name) {
    if (AudioManager* m = audio_manager()) m->Pause_Sound(snd_name);
}

// Applies sound_val from scratch: clears the indicators, derives both flags, starts or pauses the
// music, lights one indicator, then tells the page and saves. Call it after any change to
// sound_val.
void Global::sound_update_fun() {
    auto set_indicators = [&](const std::string& which, bool visible) {
        for (const Ref* panel : {&Host_Menu, &Levels})
            if (*panel)
                if (GameObject* o = (*panel)->find("Music/" + which)) o->set_active(visible);
    };
    for (const char* n : {"1", "2", "3"}) {
        if (Host_Menu)
            if (GameObject* o = Host_Menu->find(std::string("Music/") + n)) o->set_active(false);
    }
    for (const char* n : {"1", "2", "3"}) {
        if (Levels)
            if (GameObject* o = Levels->find(std::string("Music/") + n)) o->set_active(false);
    }
    switch (sound_val) {
        case 1:
            // Both flags are set before the music is resumed. Coming from state 3 they are still
            // 0, and Play_Sound would return without playing.
            bg_music = 1;
            vfx_sound = 1;
            UnPause_Sound("Bg_snd");
            break;
        case 2:
            bg_music = 0;
            vfx_sound = 1;
            if (AudioManager* m = audio_manager()) m->Pause_Sound("Bg_snd");
            break;
        case 3:
            bg_music = 0;
            vfx_sound = 0;
            if (AudioManager* m = audio_manager()) m->Pause_Sound("Bg_snd");
            break;
        default:
            break;
    }
    debug_log(concat("sound_val", sound_val));
    set_indicators(std::to_string(sound_val), true);
    game_vfx_control();
    game_music_control();
    // bg_music is not in the save record; it is derived again from the stored sound_val when this
    // function runs.
    SaveGame();
}

void Global::sound_control() {
    sound_val += 1;
    // Wraps the cycle: 3 becomes 4 and then 1, keeping the value within the switch's cases.
    if (sound_val > 3) sound_val = 1;
    sound_update_fun();
}

void Global::game_music_control() {
    if (webview_exists()) GlobalwebView->evaluate(concat("game_music_control(", bg_music, ");"));
}

void Global::game_vfx_control() {
    if (webview_exists()) GlobalwebView->evaluate(concat("game_vfx_control(", vfx_sound, ");"));
}

bool Global::webview_exists() { return static_cast<bool>(GlobalwebView); }
