// SDL_mixer sound: one channel per source, the listener pause over the sources' own pauses, one-shot clips
// that end, and silent sources when there is no audio device. SDL's dummy driver stands in for a sound card.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/desktop/sdl_audio.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

// A mono 16-bit WAV of a quiet tone.
std::string wav(double seconds, int rate = 22050) {
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::string out;
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out += "RIFF";
    u32(36 + samples * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 50) * 40));
    return out;
}

class SdlAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(assets / "long.wav", wav(5));
        write_file(assets / "short.wav", wav(0.05));
    }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

    TempDir assets;
};

TEST_F(SdlAudioTest, WithoutADeviceSourcesAreSilentAndKeepTheirState) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudio audio(assets.path());
    EXPECT_FALSE(audio.has_device());
    auto music = audio.create_source({"Bg_snd", "long.wav", 1, 1, true});
    EXPECT_FALSE(music->playing());
    music->play();
    EXPECT_TRUE(music->playing());
    music->pause();
    EXPECT_FALSE(music->playing());
    music->resume();
    EXPECT_TRUE(music->playing());
    music->stop();
    EXPECT_FALSE(music->playing());
    audio.set_listener_paused(true);
    EXPECT_TRUE(audio.listener_paused());
}

TEST_F(SdlAudioTest, EachSourceHasAChannelAndTheListenerPauseLeavesOwnPausesAlone) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudio audio(assets.path());
    ASSERT_TRUE(audio.has_device()) << SDL_GetError();
    auto music = audio.create_source({"Bg_snd", "long.wav", 0.5f, 1, true});
    auto click = audio.create_source({"click", "long.wav", 1, 1, false});
    auto shot = audio.create_source({"close", "short.wav", 1, 1, false});
    EXPECT_GE(Mix_AllocateChannels(-1), 3) << "one channel per source";

    music->play();
    click->play();
    EXPECT_EQ(Mix_Playing(-1), 2);
    click->pause();
    EXPECT_EQ(Mix_Paused(-1), 1);
    EXPECT_FALSE(click->playing());

    audio.set_listener_paused(true);
    EXPECT_EQ(Mix_Paused(-1), 2);
    shot->play();  // started while nothing is heard: it waits paused
    EXPECT_EQ(Mix_Paused(-1), 3);
    EXPECT_TRUE(music->playing()) << "the listener pause is not the source's own";

    audio.set_listener_paused(false);
    EXPECT_EQ(Mix_Paused(-1), 1) << "the source paused by the hub stays paused";
    EXPECT_FALSE(click->playing());
    click->resume();
    EXPECT_EQ(Mix_Paused(-1), 0);
    EXPECT_TRUE(click->playing());

    // A one-shot clip ends by itself; a looping one goes on.
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = !shot->playing();
    }
    EXPECT_TRUE(ended) << "a 50 ms clip was still playing after 2 s";
    EXPECT_TRUE(music->playing());

    // Playing again starts over on the same channel.
    music->play();
    EXPECT_EQ(Mix_Playing(-1), 2);
    music->stop();
    click->stop();
    EXPECT_EQ(Mix_Playing(-1), 0);
}

// The device opens in the background: music asked for before it is open starts once it is; a short sound asked
// for then is over.
TEST_F(SdlAudioTest, SourcesMadeWhileTheDeviceOpensJoinItWhenItIs) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudio audio(assets.path());
    auto music = audio.create_source({"Bg_snd", "long.wav", 1, 1, true});
    auto click = audio.create_source({"click", "long.wav", 1, 1, false});
    music->play();
    click->play();
    ASSERT_TRUE(audio.has_device()) << SDL_GetError();
    audio.poll();
    EXPECT_TRUE(music->playing());
    music->pause();
    EXPECT_FALSE(music->playing());
    music->resume();
    EXPECT_TRUE(music->playing());
}

TEST_F(SdlAudioTest, AClipThatCannotBeReadLeavesASilentSource) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    write_file(assets / "broken.wav", "RIFF, but nothing after it");
    SdlAudio audio(assets.path());
    ASSERT_TRUE(audio.has_device()) << SDL_GetError();
    for (const char* clip : {"missing.wav", "broken.wav"}) {
        SCOPED_TRACE(clip);
        auto source = audio.create_source({"x", clip, 1, 1, false});
        source->play();
        EXPECT_TRUE(source->playing());
        EXPECT_EQ(Mix_Playing(-1), 0);
        source->stop();
    }
}

TEST_F(SdlAudioTest, SourcesOutlivingTheAudioFallSilent) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<AudioSource> source;
    {
        SdlAudio audio(assets.path());
        ASSERT_TRUE(audio.has_device()) << SDL_GetError();
        source = audio.create_source({"Bg_snd", "long.wav", 1, 1, true});
        source->play();
    }
    source->stop();
    source->play();
    source.reset();
}

}  // namespace
}  // namespace qm::test
