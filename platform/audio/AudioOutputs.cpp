// The two services that really mix: an SDL audio device, and a recorder that mixes on the
// engine's clock into a WAV file. Both keep their sounds in a detail::Mixer.

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio/Audio.h"
#include "platform/audio/detail/Mixer.h"
#include "platform/core/Console.h"
#include "platform/core/Time.h"

namespace Platform {

namespace detail {

Result<MixerClip> DecodeWav(const std::filesystem::path& file) {
    SDL_AudioSpec source{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.c_str(), &source, &data, &length))
        return Error{"cannot read " + file.string() + ": " + SDL_GetError()};
    if (source.freq <= 0 || source.channels == 0) {
        SDL_FreeWAV(data);
        return Error{file.string() + " gives no sample rate or no channels"};
    }
    SDL_AudioCVT cvt{};
    const int built =
        SDL_BuildAudioCVT(&cvt, source.format, source.channels, source.freq, AUDIO_F32SYS, 1, source.freq);
    if (built < 0) {
        SDL_FreeWAV(data);
        return Error{"cannot convert " + file.string() + ": " + SDL_GetError()};
    }
    std::vector<Uint8> work(static_cast<size_t>(length) * static_cast<size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), data, length);
    SDL_FreeWAV(data);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    cvt.len_cvt = static_cast<int>(length);
    if (built > 0 && SDL_ConvertAudio(&cvt) != 0)
        return Error{"cannot convert " + file.string() + ": " + SDL_GetError()};
    MixerClip clip;
    clip.sampleRate = source.freq;
    clip.samples.resize(static_cast<size_t>(cvt.len_cvt) / sizeof(float));
    std::memcpy(clip.samples.data(), work.data(), clip.samples.size() * sizeof(float));
    if (clip.samples.empty()) return Error{file.string() + " holds no samples"};
    return clip;
}

}  // namespace detail

namespace {

// What the device and the recorder share: the mixer, and the map from sound ids to its clips.
class MixingAudio : public AudioService {
protected:
    explicit MixingAudio(const AudioSettings& settings)
        : AudioService(settings), _mixer(Settings().sampleRate, Settings().voices) {
        _mixer.SetMasterGain(MasterGain(), /*ramp=*/false);
        _mixer.SetMusicGain(Settings().musicVolume);
    }

    /// Held around every mixer call made from the main thread.
    virtual void Lock() const {}
    virtual void Unlock() const {}

    bool OnLoad(SoundId id, const std::filesystem::path& file) override {
        auto clip = detail::DecodeWav(file);
        if (!clip) {
            Console::Warning("Audio: the sound '" + std::string(SoundName(id)) +
                             "' stays silent: " + clip.ErrorMessage());
            return false;
        }
        Lock();
        const int index = _mixer.AddClip(std::move(*clip));
        Unlock();
        if (_clipOf.size() < id.value) _clipOf.resize(id.value, -1);
        _clipOf[id.value - 1] = index;
        return true;
    }
    void OnPlay(SoundId id, float gain, float pitch, float pan) override {
        Lock();
        _mixer.Play(ClipOf(id), gain, pitch, pan);
        Unlock();
    }
    void OnPlayMusic(SoundId id, float fadeSeconds) override {
        Lock();
        _mixer.PlayMusic(ClipOf(id), fadeSeconds);
        Unlock();
    }
    void OnStopMusic(float fadeSeconds) override {
        Lock();
        _mixer.StopMusic(fadeSeconds);
        Unlock();
    }
    void OnGainsChanged(float master, float music) override {
        Lock();
        _mixer.SetMasterGain(master);
        _mixer.SetMusicGain(music);
        Unlock();
    }
    void OnState(AudioState& state) const override {
        Lock();
        state.voicesPlaying = _mixer.ActiveVoices();
        state.voiceCapacity = _mixer.VoiceCount();
        state.secondsMixed = static_cast<double>(_mixer.FramesMixed()) / _mixer.OutputRate();
        Unlock();
    }

    int ClipOf(SoundId id) const { return id.value <= _clipOf.size() ? _clipOf[id.value - 1] : -1; }

    detail::Mixer _mixer;
    std::vector<int> _clipOf;
};

// --- Device ------------------------------------------------------------------------------------

class DeviceAudio final : public MixingAudio {
public:
    explicit DeviceAudio(const AudioSettings& settings) : MixingAudio(settings) {
        SDL_AudioSpec want{};
        want.freq = Settings().sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(std::clamp(Settings().deviceBufferFrames, 64, 8192));
        want.callback = &DeviceAudio::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to what the hardware wants, the mix stays as asked.
        _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (_device == 0) return;
        const char* driver = SDL_GetCurrentAudioDriver();
        _description = std::string("SDL audio (") + (driver ? driver : "?") + "), " +
                       std::to_string(have.freq) + " Hz, " + std::to_string(have.samples) +
                       " frames a buffer";
        SDL_PauseAudioDevice(_device, 0);
    }
    ~DeviceAudio() override {
        if (_device != 0) SDL_CloseAudioDevice(_device);
    }
    bool IsOpen() const { return _device != 0; }

protected:
    void Lock() const override { SDL_LockAudioDevice(_device); }
    void Unlock() const override { SDL_UnlockAudioDevice(_device); }
    void OnState(AudioState& state) const override {
        MixingAudio::OnState(state);
        state.output = _description;
        state.paused = _paused;
    }
    // A paused application (a phone's game sent to the background, a minimized window) is
    // silent until it comes back; nothing is mixed meanwhile.
    void OnPlatformEvents() override {
        const bool paused = Engine::Get().IsPaused();
        if (paused == _paused) return;
        _paused = paused;
        SDL_PauseAudioDevice(_device, paused ? 1 : 0);
    }

private:
    // SDL's audio thread, with the device's lock held.
    static void Callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<DeviceAudio*>(user);
        self->_mixer.Mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
    }

    SDL_AudioDeviceID _device = 0;
    std::string _description;
    bool _paused = false;
};

void IgnoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) {}

// While SDL probes for a device, libasound prints its own diagnostics on stderr (a dozen lines on
// a machine without a sound card). SDL's error text, logged once when no device opens, already
// says why, so they are dropped. SDL loads the library by name; this takes the same copy first.
void QuietAlsaDiagnostics() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;  // no ALSA here: SDL will not use it either
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&IgnoreAlsaDiagnostic);
    // Left loaded for the process: the handler must stay in place while SDL uses the library.
}

// Keeps SDL's audio subsystem initialized for as long as a device lives.
class AudioSubsystem {
public:
    AudioSubsystem() : _ok((QuietAlsaDiagnostics(), SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)) {}
    ~AudioSubsystem() {
        if (_ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool Ok() const { return _ok; }

private:
    bool _ok;
};

// --- Recorder ----------------------------------------------------------------------------------

constexpr int kChunkFrames = 1024;

class RecorderAudio final : public MixingAudio {
public:
    RecorderAudio(const AudioSettings& settings, std::filesystem::path file, std::FILE* wav, std::FILE* cues)
        : MixingAudio(settings), _file(std::move(file)), _wav(wav), _cues(cues) {
        WriteHeader(0);
        std::fputs("time\tevent\tsound\tgain\tpitch\n", _cues);
    }
    ~RecorderAudio() override {
        const double end = static_cast<double>(_framesWritten) / Rate() + Settings().recordTailSeconds;
        MixUntil(end);
        if (_wav) {
            WriteHeader(_framesWritten);
            std::fclose(_wav);
        }
        std::fclose(_cues);
        Console::Log("Audio: recorded " + std::to_string(static_cast<double>(_framesWritten) / Rate()) +
                     " s to " + _file.string());
    }

    // The mix catches up with the frame's clock before anything of the frame plays, so what
    // the frame plays starts on the frame's own sample.
    void OnPlatformEvents() override { MixUntil(Time::UnscaledTime()); }

protected:
    void OnPlay(SoundId id, float gain, float pitch, float pan) override {
        MixingAudio::OnPlay(id, gain, pitch, pan);
        Note("effect", id, gain, pitch);
    }
    void OnPlayMusic(SoundId id, float fadeSeconds) override {
        MixingAudio::OnPlayMusic(id, fadeSeconds);
        Note("music", id, Settings().musicVolume, 1.0f);
    }
    void OnStopMusic(float fadeSeconds) override {
        MixingAudio::OnStopMusic(fadeSeconds);
        Note("music-stop", {}, 0.0f, 1.0f);
    }
    void OnState(AudioState& state) const override {
        MixingAudio::OnState(state);
        state.output = "recording to " + _file.string() + ", " + std::to_string(Rate()) + " Hz" +
                       (_wav ? "" : " (stopped: the file could not be written)");
    }

private:
    int Rate() const { return _mixer.OutputRate(); }

    // The time noted is the game's (the moment that played the sound), not the file's: a sound
    // that does not start on its moment shows as the distance between the two.
    void Note(const char* event, SoundId id, float gain, float pitch) {
        const std::string_view name = SoundName(id);
        std::fprintf(_cues, "%.6f\t%s\t%.*s\t%.4f\t%.4f\n", Time::UnscaledTime(), event,
                     static_cast<int>(name.size()), name.data(), static_cast<double>(gain),
                     static_cast<double>(pitch));
    }

    void MixUntil(double seconds) {
        const auto target = static_cast<uint64_t>(std::llround(std::max(seconds, 0.0) * Rate()));
        while (_framesWritten < target) {
            const int frames = static_cast<int>(std::min<uint64_t>(kChunkFrames, target - _framesWritten));
            _mixer.Mix(_mix.data(), frames);
            for (int i = 0; i < 2 * frames; ++i)
                _pcm[static_cast<size_t>(i)] = static_cast<int16_t>(
                    std::lround(std::clamp(_mix[static_cast<size_t>(i)], -1.0f, 1.0f) * 32767.0f));
            if (_wav && std::fwrite(_pcm.data(), sizeof(int16_t) * 2, static_cast<size_t>(frames), _wav) !=
                            static_cast<size_t>(frames)) {
                Console::Warning("Audio: writing " + _file.string() +
                                 " failed (disk full?); the recording stops here, the game goes on");
                std::fclose(_wav);
                _wav = nullptr;
            }
            _framesWritten += static_cast<uint64_t>(frames);
        }
    }

    void WriteHeader(uint64_t frames) {
        if (!_wav) return;
        const uint32_t rate = static_cast<uint32_t>(Rate());
        const uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
        uint8_t h[44];
        auto put32 = [&h](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        auto put16 = [&h](int at, uint16_t v) {
            h[at] = static_cast<uint8_t>(v);
            h[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        std::memcpy(h, "RIFF", 4);
        put32(4, 36 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);  // PCM
        put16(22, 2);  // stereo
        put32(24, rate);
        put32(28, rate * 4);
        put16(32, 4);
        put16(34, 16);
        std::memcpy(h + 36, "data", 4);
        put32(40, dataBytes);
        std::fseek(_wav, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, _wav);
        std::fseek(_wav, 0, SEEK_END);
    }

    std::filesystem::path _file;
    std::FILE* _wav;
    std::FILE* _cues;
    uint64_t _framesWritten = 0;
    std::array<float, 2 * kChunkFrames> _mix{};
    std::array<int16_t, 2 * kChunkFrames> _pcm{};
};

}  // namespace

// --- Factories ---------------------------------------------------------------------------------

std::unique_ptr<AudioService> AudioService::OpenDevice(const AudioSettings& settings) {
    // The subsystem lives as long as the process: SDL counts its users, and quitting it
    // while another engine's device is open would close that device too.
    static AudioSubsystem subsystem;
    if (!subsystem.Ok()) {
        Console::Warning(
            std::string("Audio: SDL's audio does not start here (") + SDL_GetError() +
            "); the game plays silent. SDL_AUDIODRIVER names a driver, e.g. pulseaudio or dummy");
        return std::make_unique<AudioService>(settings);
    }
    auto device = std::make_unique<DeviceAudio>(settings);
    if (!device->IsOpen()) {
        Console::Warning(std::string("Audio: no audio device could be opened (") + SDL_GetError() +
                         "); the game plays silent");
        return std::make_unique<AudioService>(settings);
    }
    return device;
}

Result<std::unique_ptr<AudioService>> AudioService::OpenRecorder(const std::filesystem::path& file,
                                                                 const AudioSettings& settings) {
    std::filesystem::path cuesFile = file;
    cuesFile.replace_extension(".cues.tsv");
    std::FILE* wav = std::fopen(file.c_str(), "wb");
    if (!wav) return Error{"cannot create " + file.string() + ": " + std::strerror(errno)};
    std::FILE* cues = std::fopen(cuesFile.c_str(), "w");
    if (!cues) {
        std::fclose(wav);
        return Error{"cannot create " + cuesFile.string() + ": " + std::strerror(errno)};
    }
    return std::unique_ptr<AudioService>(std::make_unique<RecorderAudio>(settings, file, wav, cues));
}

}  // namespace Platform
