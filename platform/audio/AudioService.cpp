/*
 * Keeps the audio settings and the list of known sounds, works out gain and pitch for each
 * request, and leaves the output to the On... hooks. A SoundId is a position in _sounds plus one,
 * so Load has to come before Play or PlayMusic, which ignore ids whose load failed. The effects
 * volume is multiplied into an effect's gain here, while changes of mute, master and music volume
 * are passed on through OnGainsChanged.
 */
#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/audio/Audio.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Resources.h"

namespace Platform {

namespace {
// NaN fails both comparisons and would also pass through std::clamp unchanged, so it is turned
// into 1 explicitly. Otherwise the nearer bound wins: 1.5 becomes 1, -0.2 becomes 0.
float Clamp01(float v, const char* what) {
    if (v >= 0.0f && v <= 1.0f) return v;
    const float clamped = std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f);
    Console::Warning(std::string("Audio: ") + what + " " + std::to_string(v) + " is outside 0..1; using " +
                     std::to_string(clamped));
    return clamped;
}

int ClampInt(int64_t v, int low, int high, const char* key) {
    if (v >= low && v <= high) return static_cast<int>(v);
    // Clamp while still 64 bits wide: narrowing first could turn a huge value into an
    // innocent-looking one. A sample rate of 5000000000 ends up as 192000.
    const int clamped = static_cast<int>(std::clamp<int64_t>(v, low, high));
    Console::Warning(std::string("Config: ") + key + " " + std::to_string(v) + " is outside " +
                     std::to_string(low) + ".." + std::to_string(high) + "; using " +
                     std::to_string(clamped));
    return clamped;
}
}  // namespace

AudioSettings AudioSettings::FromConfig() {
    AudioSettings s;
    // The defaults of a fresh AudioSettings serve as the fallbacks, so a missing key leaves its
    // field unchanged.
    s.muted = Config::GetBool("audio.muted", s.muted);
    s.masterVolume = Clamp01(static_cast<float>(Config::GetDouble("audio.masterVolume", s.masterVolume)),
                             "audio.masterVolume");
    s.effectsVolume = Clamp01(static_cast<float>(Config::GetDouble("audio.effectsVolume", s.effectsVolume)),
                              "audio.effectsVolume");
    s.musicVolume = Clamp01(static_cast<float>(Config::GetDouble("audio.musicVolume", s.musicVolume)),
                            "audio.musicVolume");
    s.sampleRate =
        ClampInt(Config::GetInt("audio.sampleRate", s.sampleRate), 8000, 192000, "audio.sampleRate");
    s.voices = ClampInt(Config::GetInt("audio.voices", s.voices), 1, 256, "audio.voices");
    return s;
}

AudioService::AudioService() : AudioService(AudioSettings{}) {}

// Settings built in code skip FromConfig, so the volumes and the lower bounds are enforced again,
// without warnings. The upper bounds on voices and sample rate exist only in FromConfig.
AudioService::AudioService(const AudioSettings& settings) : _settings(settings) {
    _settings.masterVolume = std::clamp(_settings.masterVolume, 0.0f, 1.0f);
    _settings.effectsVolume = std::clamp(_settings.effectsVolume, 0.0f, 1.0f);
    _settings.musicVolume = std::clamp(_settings.musicVolume, 0.0f, 1.0f);
    _settings.voices = std::max(_settings.voices, 1);
    _settings.sampleRate = std::max(_settings.sampleRate, 8000);
}

AudioService::~AudioService() = default;

AudioService& AudioService::Get() { return Engine::Get().GetService<AudioService>(); }

SoundId AudioService::Load(std::string_view resourcePath) {
    // A path seen before gives its earlier result, success or failure, so a bad sound is looked up
    // and warned about just once.
    for (size_t i = 0; i < _sounds.size(); ++i)
        if (_sounds[i].path == resourcePath)
            return _sounds[i].loaded ? SoundId{static_cast<uint32_t>(i + 1)} : SoundId{};
    // The entry is added before any check, marked as not loaded. That reserves the id, which
    // OnLoad needs, and remembers the path if a later step fails.
    _sounds.push_back(Sound{std::string(resourcePath), false});
    const SoundId id{static_cast<uint32_t>(_sounds.size())};
    const auto file = Resources::Locate(resourcePath, ".wav");
    std::error_code ec;
    if (!file) {
        Console::Warning("Audio: the sound '" + std::string(resourcePath) +
                         "' stays silent: " + file.ErrorMessage());
        return {};
    }
    if (!std::filesystem::is_regular_file(*file, ec)) {
        Console::Warning("Audio: the sound '" + std::string(resourcePath) +
                         "' stays silent: there is no file " + file->string() +
                         " (tools/audio/synth_sounds.py writes the game's sounds)");
        return {};
    }
    if (!OnLoad(id, *file)) return {};
    _sounds.back().loaded = true;
    return id;
}

std::string_view AudioService::SoundName(SoundId id) const {
    // Ids start at 1, hence the inclusive upper check and the -1 for the index.
    if (!id || id.value > _sounds.size()) return {};
    return _sounds[id.value - 1].path;
}

float AudioService::Jitter(float amount) {
    if (amount <= 0.0f) return 0.0f;
    // xorshift64*: cheap, and its own, so sound never moves the game's random sequence.
    _random ^= _random >> 12;
    _random ^= _random << 25;
    _random ^= _random >> 27;
    // The top 24 bits fit a float exactly, so unit lies in [0, 1) and the result in [-amount,
    // amount). With amount 0.1, bits of 0 give -0.1 and bits of 2^23 give 0.
    const uint64_t bits = (_random * 0x2545F4914F6CDD1Dull) >> 40;  // 24 bits
    const float unit = static_cast<float>(bits) / static_cast<float>(1u << 24);
    return (unit * 2.0f - 1.0f) * amount;
}

void AudioService::Play(SoundId id, const PlayOptions& options) {
    if (!id || id.value > _sounds.size() || !_sounds[id.value - 1].loaded) return;
    // A muted effect is counted but never started, so unmuting does not bring it in halfway.
    if (_settings.muted) {
        ++_effectsMuted;
        return;
    }
    // Volume 0.8 with jitter 0.1 varies between 0.72 and 0.88 before the effects volume scales it.
    // A negative product becomes silence.
    const float gain =
        std::max(options.volume * (1.0f + Jitter(options.volumeJitter)), 0.0f) * _settings.effectsVolume;
    // Pitch jitter is in semitones: 12 of them double or halve the pitch, so a jitter of 12 gives
    // factors from 0.5 to 2.
    const float pitch =
        std::clamp(options.pitch * std::exp2(Jitter(options.pitchJitter) / 12.0f), 1.0f / 16.0f, 16.0f);
    ++_effectsPlayed;
    OnPlay(id, gain, pitch, options.pan);
}

void AudioService::PlayMusic(SoundId id, float fadeSeconds) {
    // Asking for the current track again does nothing, so it neither restarts nor fades.
    if (!id || id.value > _sounds.size() || !_sounds[id.value - 1].loaded || id == _music) return;
    _music = id;
    OnPlayMusic(id, std::max(fadeSeconds, 0.0f));
}

void AudioService::StopMusic(float fadeSeconds) {
    if (!_music) return;
    _music = {};
    OnStopMusic(std::max(fadeSeconds, 0.0f));
}

void AudioService::SetMuted(bool muted) {
    if (_settings.muted == muted) return;
    // Stored before the hook call, because MasterGain() takes no argument and has to see the new
    // state.
    _settings.muted = muted;
    OnGainsChanged(MasterGain(), _settings.musicVolume);
}

void AudioService::SetMasterVolume(float volume) {
    _settings.masterVolume = std::clamp(volume, 0.0f, 1.0f);
    OnGainsChanged(MasterGain(), _settings.musicVolume);
}

void AudioService::SetEffectsVolume(float volume) {
    // No hook call here: the value is read at the next Play, which bakes it into that effect's
    // gain.
    _settings.effectsVolume = std::clamp(volume, 0.0f, 1.0f);
}

void AudioService::SetMusicVolume(float volume) {
    _settings.musicVolume = std::clamp(volume, 0.0f, 1.0f);
    OnGainsChanged(MasterGain(), _settings.musicVolume);
}

AudioState AudioService::State() const {
    AudioState state;
    state.output = "silent";
    state.muted = _settings.muted;
    state.masterVolume = _settings.masterVolume;
    state.effectsVolume = _settings.effectsVolume;
    state.musicVolume = _settings.musicVolume;
    state.soundsLoaded = static_cast<int>(
        std::count_if(_sounds.begin(), _sounds.end(), [](const Sound& s) { return s.loaded; }));
    state.voiceCapacity = _settings.voices;
    state.music = std::string(SoundName(_music));
    state.effectsPlayed = _effectsPlayed;
    state.effectsMuted = _effectsMuted;
    // Called last, so the hook receives a filled state and can still change what the caller gets,
    // such as the "silent" output.
    OnState(state);
    return state;
}

}  // namespace Platform
