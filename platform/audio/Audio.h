#pragma once
// Sound: one-shot effects and a looping music track, mixed in software.
//
// Sections: SoundId and PlayOptions · AudioSettings · AudioState · AudioService
//
//     AudioService& audio = AudioService::Get();
//     const SoundId coin = audio.Load("Audio/Collect");        // resources/Audio/Collect.wav, once
//     audio.Play(coin, {.volume = 0.6f, .pitch = 1.12f, .volumeJitter = 0.1f});
//     audio.PlayMusic(audio.Load("Audio/Music"), 2.0f);          // fades in over 2 s, loops
//
// Three services stand behind the one interface:
//  - silent (what GetService and Get() make, and what headless runs use): sounds are found
//    but never decoded; Play costs a table lookup. Muting, volumes and the counts in State()
//    behave as they do with sound.
//  - a device (OpenDevice): an SDL audio device; the mix runs on SDL's audio thread, which
//    nothing above this layer ever sees (every call here is main-thread only and takes the
//    device's lock for a moment). It stops while the application is paused.
//  - a recorder (OpenRecorder): no device; the mix follows the engine's unscaled clock and is
//    written to a WAV file, so a headless run on the virtual clock records exactly what it
//    would have played, each effect starting on the sample of the frame that played it. A
//    list of what was played and when (the game clock's seconds, sound, gain, pitch) goes
//    beside the file.
//
// Rules:
//  - Loading decodes the whole file (16-bit or float PCM WAV, any rate, mono or stereo)
//    into memory; after that, playing allocates nothing. Load the sounds before play starts.
//  - A sound that is missing or cannot be decoded logs one warning and gives the null id;
//    playing the null id does nothing.
//  - At most AudioSettings::voices effects sound at once; another one takes over the voice
//    that has played longest.
//  - While muted, effects are dropped (counted in State()) and the output is silent; the
//    music keeps its place, so unmuting picks it up where it would be.
//  - Jitter (random pitch and volume variation) draws from the service's own generator,
//    never from the game's: sound does not change a seeded run.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Result.h"

namespace Platform {

// --- SoundId and PlayOptions ---------------------------------------------------------------

/// A loaded sound of one audio service; 0 is none.
struct SoundId {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const SoundId&) const = default;
};

struct PlayOptions {
    /// Gain, 1 = as recorded (then scaled by the effects and master volumes).
    float volume = 1.0f;
    /// Playback rate: 2 is an octave up (and half as long).
    float pitch = 1.0f;
    /// -1 left, 0 centre, 1 right.
    float pan = 0.0f;
    /// Each play draws its volume from volume × (1 ± volumeJitter) ...
    float volumeJitter = 0.0f;
    /// ... and its pitch from pitch shifted by ± pitchJitter semitones.
    float pitchJitter = 0.0f;
};

// --- AudioSettings -------------------------------------------------------------------------

struct AudioSettings {
    /// Mixing rate in Hz (a device may give another; the mix follows it).
    int sampleRate = 48000;
    /// Effects sounding at once.
    int voices = 32;
    /// Frames per device buffer: latency (512 at 48 kHz is about 11 ms).
    int deviceBufferFrames = 512;
    bool muted = false;
    /// 0..1 each; the effects and music volumes are scaled by the master volume.
    float masterVolume = 1.0f;
    float effectsVolume = 1.0f;
    float musicVolume = 1.0f;
    /// Recorder: seconds mixed after the last frame, so its effects ring out in the file.
    float recordTailSeconds = 1.0f;

    /// The "audio" keys of the configuration (audio.muted, audio.masterVolume,
    /// audio.effectsVolume, audio.musicVolume, audio.sampleRate, audio.voices); out-of-range
    /// values are clamped with a warning.
    static AudioSettings FromConfig();
};

// --- AudioState ----------------------------------------------------------------------------

/// What the debug panel shows. A copy.
struct AudioState {
    /// "silent", "SDL audio (pulseaudio), 48000 Hz", "recording to run.wav, 48000 Hz".
    std::string output;
    bool muted = false;
    float masterVolume = 1.0f, effectsVolume = 1.0f, musicVolume = 1.0f;
    int soundsLoaded = 0;
    int voicesPlaying = 0, voiceCapacity = 0;
    /// The music's sound path; empty when none plays.
    std::string music;
    uint64_t effectsPlayed = 0;  // effects started since the service was made
    uint64_t effectsMuted = 0;   // effects dropped because the sound was muted
    double secondsMixed = 0.0;   // output mixed so far (0 when silent)
    bool paused = false;         // a device stopped while the application is paused
};

// --- AudioService --------------------------------------------------------------------------

class AudioService : public EngineService {
public:
    /// A silent service with default settings (what GetService<AudioService>() makes).
    AudioService();
    /// A silent service with these settings (headless runs).
    explicit AudioService(const AudioSettings& settings);
    ~AudioService() override;
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    /// The running engine's audio service: the one installed, else a silent one.
    static AudioService& Get();
    /// Opens the default audio device (SDL_AUDIODRIVER picks the driver). When no device can
    /// be opened it logs why and gives a silent service: the game runs on without sound.
    static std::unique_ptr<AudioService> OpenDevice(const AudioSettings& settings);
    /// Mixes on the engine's clock into a 16-bit stereo WAV file, and writes the list of what
    /// was played to the same path with the extension ".cues.tsv". The file is complete when
    /// the service is destroyed (with the engine). Fails when the file cannot be created.
    static Result<std::unique_ptr<AudioService>> OpenRecorder(const std::filesystem::path& file,
                                                              const AudioSettings& settings);

    int Order() const override { return -90; }

    /// The sound at a resource path without extension ("Audio/Collect" reads
    /// resources/Audio/Collect.wav). A path loaded before gives the same id at no cost.
    SoundId Load(std::string_view resourcePath);
    /// The resource path of a sound ("" for the null id or an unknown one).
    std::string_view SoundName(SoundId id) const;

    /// Starts an effect. Dropped while muted, and for the null id.
    void Play(SoundId id, const PlayOptions& options = {});
    /// Loops `id` as the music, fading in over `fadeSeconds`; music already playing fades out
    /// over the same time. The music playing already: nothing changes.
    void PlayMusic(SoundId id, float fadeSeconds = 0.0f);
    /// Fades the music out and stops it.
    void StopMusic(float fadeSeconds = 0.0f);
    /// The music playing (or fading in); null when none.
    SoundId Music() const { return _music; }

    void SetMuted(bool muted);
    bool Muted() const { return _settings.muted; }
    /// Volumes are clamped to 0..1.
    void SetMasterVolume(float volume);
    void SetEffectsVolume(float volume);
    void SetMusicVolume(float volume);
    const AudioSettings& Settings() const { return _settings; }

    AudioState State() const;

protected:
    /// Decodes the file for playing; false (with a warning logged) when it cannot. Silent:
    /// nothing is decoded.
    virtual bool OnLoad(SoundId /*id*/, const std::filesystem::path& /*file*/) { return true; }
    /// An effect to start, its gain and pitch final (jitter drawn, volumes applied).
    virtual void OnPlay(SoundId /*id*/, float /*gain*/, float /*pitch*/, float /*pan*/) {}
    virtual void OnPlayMusic(SoundId /*id*/, float /*fadeSeconds*/) {}
    virtual void OnStopMusic(float /*fadeSeconds*/) {}
    /// The output's gains changed: `master` is 0 while muted; `music` is the music's own.
    virtual void OnGainsChanged(float /*master*/, float /*music*/) {}
    /// Fills what only the output knows (output, voices, seconds mixed).
    virtual void OnState(AudioState& /*state*/) const {}

    float MasterGain() const { return _settings.muted ? 0.0f : _settings.masterVolume; }

private:
    struct Sound {
        std::string path;
        bool loaded = false;
    };
    float Jitter(float amount);

    AudioSettings _settings;
    std::vector<Sound> _sounds;  // id value - 1
    SoundId _music;
    uint64_t _effectsPlayed = 0, _effectsMuted = 0;
    uint64_t _random = 0x9E3779B97F4A7C15ull;
};

}  // namespace Platform
