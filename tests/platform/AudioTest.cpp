// The audio services with real files: fixture WAVs under a temporary resources folder, the
// recorder mixing on the engine's virtual clock into a real WAV file read back sample by
// sample, and a real SDL device on SDL's dummy driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/audio/Audio.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "tests/support/RecordingAudio.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavFiles.h"

using Platform::AudioService;
using Platform::AudioSettings;
using Platform::Engine;
using Platform::SoundId;
using TestSupport::Wav;

namespace {

constexpr int kRate = 48000;
// A frame of the virtual clock in output samples.
constexpr int kFrameSamples = kRate / 60;
// 0 dB pan: a centred sound is 3 dB down on each side.
constexpr float kCentre = 0.70710678f;

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        _previousRoot = Platform::Resources::Root();
        std::filesystem::create_directories(dir / "Audio");
        Platform::Resources::SetRoot(dir.Path());
    }
    void TearDown() override { Platform::Resources::SetRoot(_previousRoot); }

    /// A mono fixture of `frames` samples, all at `value` (of full scale).
    void WriteConstant(const std::string& name, int rate, int frames, float value) {
        Wav wav{rate, 1,
                std::vector<int16_t>(static_cast<size_t>(frames), static_cast<int16_t>(value * 32767.0f))};
        ASSERT_TRUE(TestSupport::WriteWav(dir / ("Audio/" + name + ".wav"), wav));
    }
    /// A recorder on a fresh engine; the file is complete when the engine goes.
    AudioService& StartRecorder(AudioSettings settings = {}) {
        settings.sampleRate = kRate;
        settings.recordTailSeconds = 0.0f;
        engine = std::make_unique<Engine>();
        auto recorder = AudioService::OpenRecorder(dir / "out.wav", settings);
        EXPECT_TRUE(recorder) << recorder.ErrorMessage();
        return engine->InstallService(std::move(*recorder));
    }
    Wav StopAndRead() {
        engine.reset();
        return TestSupport::ReadWav(dir / "out.wav");
    }
    static size_t FirstSounding(const Wav& wav) {
        for (size_t f = 0; f < wav.Frames(); ++f)
            if (wav.At(f) != 0) return f;
        return wav.Frames();
    }
    static size_t SoundingFrames(const Wav& wav) {
        size_t n = 0;
        for (size_t f = 0; f < wav.Frames(); ++f) n += wav.At(f) != 0;
        return n;
    }

    TestSupport::TempDir dir{"audio"};
    std::unique_ptr<Engine> engine;

private:
    std::filesystem::path _previousRoot;
};

TEST_F(AudioTest, AnEffectStartsOnTheSampleOfItsFrameAtItsGainAndLastsAsItsPitchSays) {
    struct Case {
        const char* name;
        int clipRate;
        float pitch;
        size_t frames;  // how long it sounds in the 48 kHz output
    };
    const Case cases[] = {
        {"as recorded", kRate, 1.0f, 480},
        {"an octave up: half as long", kRate, 2.0f, 240},
        {"a clip of half the rate plays at its own speed", kRate / 2, 1.0f, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConstant("Tone", c.clipRate, 480, 0.5f);
        AudioService& audio = StartRecorder();
        const SoundId tone = audio.Load("Audio/Tone");
        ASSERT_TRUE(tone);
        engine->RunFrames(10);
        audio.Play(tone, {.volume = 0.5f, .pitch = c.pitch});
        engine->RunFrames(10);
        const Wav wav = StopAndRead();
        ASSERT_EQ(wav.rate, kRate);
        ASSERT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.Frames(), 20u * kFrameSamples) << "the mix follows the clock, frame by frame";
        EXPECT_EQ(FirstSounding(wav), 10u * kFrameSamples) << "on the sample of the frame it was played in";
        // The last sample fades towards silence between two output samples: one more may sound.
        EXPECT_NEAR(static_cast<double>(SoundingFrames(wav)), static_cast<double>(c.frames), 1.0);
        const size_t start = FirstSounding(wav);
        EXPECT_NEAR(wav.At(start + 5), 0.5f * 0.5f * kCentre * 32767.0f, 2.0);
        EXPECT_EQ(wav.At(start + 5, 0), wav.At(start + 5, 1)) << "centred";
        const std::string cues = TestSupport::ReadFileBytes(dir / "out.cues.tsv");
        EXPECT_NE(cues.find("0.166667\teffect\tAudio/Tone\t0.5000\t"), std::string::npos) << cues;
    }
}

TEST_F(AudioTest, MutingSilencesEverythingWhileTheMusicKeepsItsPlace) {
    // The music: a ramp over 0.1 s, so each output sample tells where in the loop it was.
    Wav ramp{kRate, 1, {}};
    for (int i = 0; i < 4800; ++i) ramp.samples.push_back(static_cast<int16_t>(i * 6));
    ASSERT_TRUE(TestSupport::WriteWav(dir / "Audio/Ramp.wav", ramp));
    WriteConstant("Blip", kRate, 4800, 0.5f);

    AudioService& audio = StartRecorder({.musicVolume = 0.5f});
    const SoundId music = audio.Load("Audio/Ramp");
    const SoundId blip = audio.Load("Audio/Blip");
    audio.PlayMusic(music);
    engine->RunFrames(10);
    audio.SetMuted(true);
    audio.Play(blip);
    EXPECT_EQ(audio.State().effectsMuted, 1u);
    EXPECT_EQ(audio.State().effectsPlayed, 0u);
    engine->RunFrames(30);
    audio.SetMuted(false);
    engine->RunFrames(10);
    EXPECT_EQ(audio.State().music, "Audio/Ramp");
    const Wav wav = StopAndRead();

    auto expected = [](size_t frame) { return 0.5f * kCentre * static_cast<float>((frame % 4800) * 6); };
    EXPECT_NEAR(wav.At(1000), expected(1000), 2.0) << "the music loops from the start";
    EXPECT_NEAR(wav.At(5000), expected(5000), 2.0) << "round the loop without a seam";
    // The mute fades out within 8 ms, then nothing at all: not the music, not the effect.
    const size_t mutedAt = 10 * kFrameSamples, unmutedAt = 40 * kFrameSamples;
    size_t loud = 0;
    for (size_t f = mutedAt + 400; f < unmutedAt; ++f) loud += wav.At(f) != 0 || wav.At(f, 1) != 0;
    EXPECT_EQ(loud, 0u);
    // Unmuted, the music is where it would have been had it been heard all along.
    const size_t later = unmutedAt + 1000;
    EXPECT_NEAR(wav.At(later), expected(later), 2.0);
}

TEST_F(AudioTest, TheMusicFadesInAndOutAndANewTrackTakesOverFromTheOld) {
    WriteConstant("Hum", kRate, 4800, 0.5f);
    WriteConstant("Drone", kRate, 4800, 0.25f);
    AudioService& audio = StartRecorder();
    const SoundId hum = audio.Load("Audio/Hum"), drone = audio.Load("Audio/Drone");
    audio.PlayMusic(hum, 0.5f);
    engine->RunFrames(60);       // 1 s
    audio.PlayMusic(hum, 0.5f);  // already playing: nothing changes
    audio.PlayMusic(drone, 0.5f);
    engine->RunFrames(60);
    audio.StopMusic(0.5f);
    EXPECT_FALSE(audio.Music());
    engine->RunFrames(60);
    const Wav wav = StopAndRead();

    const float full = 0.5f * kCentre * 32767.0f;
    EXPECT_NEAR(wav.At(kRate / 4), full / 2, 30.0) << "half-way through the fade-in";
    EXPECT_NEAR(wav.At(kRate * 3 / 4), full, 2.0);
    EXPECT_NEAR(wav.At(kRate + kRate / 4), (full + full / 2) / 2, 30.0)
        << "one fades out as the other comes in";
    EXPECT_NEAR(wav.At(kRate * 7 / 4), full / 2, 2.0) << "the new track alone";
    EXPECT_EQ(wav.At(kRate * 5 / 2 + 100), 0) << "stopped";
}

TEST_F(AudioTest, WhenEveryVoiceIsBusyTheOneThatPlayedLongestGivesWay) {
    WriteConstant("Long", kRate, kRate, 1.0f);
    AudioService& audio = StartRecorder({.voices = 2});
    const SoundId id = audio.Load("Audio/Long");
    for (float gain : {0.1f, 0.2f, 0.4f}) {
        audio.Play(id, {.volume = gain});
        engine->Tick();
    }
    EXPECT_EQ(audio.State().voicesPlaying, 2);
    const Wav wav = StopAndRead();
    EXPECT_NEAR(wav.At(2 * kFrameSamples + 10), (0.2f + 0.4f) * kCentre * 32767.0f, 3.0);
}

TEST_F(AudioTest, MissingAndBrokenSoundsStaySilentWithOneWarningEach) {
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir / "Audio/Broken.wav", "RIFF....WAVEnot really"));
    Platform::LogCapture log;
    AudioService& audio = StartRecorder();
    EXPECT_FALSE(audio.Load("Audio/Nope"));
    EXPECT_FALSE(audio.Load("Audio/Broken"));
    EXPECT_FALSE(audio.Load("Audio/Nope")) << "asked again: the same answer, no second warning";
    EXPECT_FALSE(audio.Load("../outside")) << "resource paths stay under the root";
    EXPECT_EQ(log.Count(Platform::LogType::Warning, "'Audio/Nope' stays silent"), 1u);
    EXPECT_EQ(log.Count(Platform::LogType::Warning, "'Audio/Broken' stays silent: cannot read"), 1u);
    EXPECT_EQ(log.Count(Platform::LogType::Warning, "'../outside' stays silent"), 1u);
    audio.Play(SoundId{});
    audio.Play(SoundId{99});
    audio.PlayMusic(SoundId{});
    EXPECT_EQ(audio.State().effectsPlayed, 0u);
    EXPECT_EQ(audio.State().soundsLoaded, 0);
}

TEST_F(AudioTest, JitterVariesEachPlayWithinItsRangeAndLeavesTheGamesRandomSequenceAlone) {
    WriteConstant("Tick", kRate, 100, 0.5f);
    Platform::EngineOptions seeded;
    seeded.randomSeed = 77;
    float expected = 0.0f;
    {
        Engine plain(seeded);
        expected = Platform::Random::Value();
    }
    Engine e(seeded);
    auto& audio = e.InstallService<AudioService>(std::make_unique<TestSupport::RecordingAudio>());
    auto& fake = static_cast<TestSupport::RecordingAudio&>(audio);
    const SoundId tick = audio.Load("Audio/Tick");
    for (int i = 0; i < 200; ++i)
        audio.Play(tick, {.volume = 0.5f, .volumeJitter = 0.1f, .pitchJitter = 1.0f});
    EXPECT_EQ(Platform::Random::Value(), expected) << "sound draws from its own generator";
    ASSERT_EQ(fake.played.size(), 200u);
    float lowGain = 1, highGain = 0, lowPitch = 2, highPitch = 0;
    for (const auto& p : fake.played) {
        lowGain = std::min(lowGain, p.gain);
        highGain = std::max(highGain, p.gain);
        lowPitch = std::min(lowPitch, p.pitch);
        highPitch = std::max(highPitch, p.pitch);
    }
    EXPECT_GE(lowGain, 0.45f);
    EXPECT_LE(highGain, 0.55f);
    EXPECT_GT(highGain - lowGain, 0.05f) << "it does vary";
    EXPECT_GE(lowPitch, std::exp2(-1.0f / 12.0f) - 1e-5f);
    EXPECT_LE(highPitch, std::exp2(1.0f / 12.0f) + 1e-5f);
    EXPECT_GT(highPitch - lowPitch, 0.05f);
}

TEST_F(AudioTest, ARecorderThatCannotCreateItsFileSaysWhich) {
    auto recorder = AudioService::OpenRecorder(dir / "no-such-folder" / "x.wav", {});
    ASSERT_FALSE(recorder);
    EXPECT_NE(recorder.ErrorMessage().find("no-such-folder/x.wav"), std::string::npos)
        << recorder.ErrorMessage();
}

TEST_F(AudioTest, NoDeviceToOpenIsOneWarningWithoutTheSoundLibrarysOwnLines) {
    // In a fresh process, so that SDL's audio starts here on ALSA alone. Where no sound card
    // answers, libasound would print a dozen lines of its own before the warning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("AUDIODEV", "brawn-no-such-device", 1);
            setenv("ALSA_CARD", "brawn-no-such-card", 1);
            Engine e;
            e.InstallService(AudioService::OpenDevice({}));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ALSA lib")));
}

TEST_F(AudioTest, ADeviceOnSdlsDummyDriverMixesOnItsOwnThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WriteConstant("Tone", kRate, 4800, 0.5f);
    Engine e;
    AudioService& audio = e.InstallService(AudioService::OpenDevice({.muted = true}));
    ASSERT_NE(audio.State().output.find("dummy"), std::string::npos) << audio.State().output;
    const SoundId tone = audio.Load("Audio/Tone");
    audio.PlayMusic(tone);
    audio.Play(tone);
    EXPECT_EQ(audio.State().effectsMuted, 1u) << "opened muted, as the settings say";
    audio.SetMuted(false);
    audio.Play(tone);
    EXPECT_EQ(audio.State().effectsPlayed, 1u);
    // SDL's thread asks for buffers in real time; a few milliseconds' worth shows it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.State().secondsMixed < 0.02 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(audio.State().secondsMixed, 0.02);

    // A paused application stops the device; it picks up again when the application is back.
    e.PostApplicationPause(true);
    e.RunFrames(2);
    EXPECT_TRUE(audio.State().paused);
    e.PostApplicationPause(false);
    e.RunFrames(2);
    EXPECT_FALSE(audio.State().paused);
}

}  // namespace
