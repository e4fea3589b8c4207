#pragma once
// The software mixer behind the audio services: a fixed set of effect voices, two music
// slots (so one track can fade out while the next fades in) and a master gain, mixed into
// interleaved stereo floats. Not thread-safe: the owner serializes calls (a device holds its
// lock around every call, its audio thread calls Mix under the same lock).
//
// Nothing here allocates after the clips are added: Play, Mix and the music calls only
// touch fixed arrays.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/core/Result.h"

namespace Platform::detail {

/// A decoded sound: mono floats at its own rate.
struct MixerClip {
    std::vector<float> samples;
    int sampleRate = 0;
};

/// Reads a PCM WAV file (any rate, mono or stereo, 8/16/32-bit or float) into a mono clip.
Result<MixerClip> DecodeWav(const std::filesystem::path& file);

class Mixer {
public:
    Mixer(int outputRate, int voiceCount);

    int OutputRate() const { return _outputRate; }
    /// Takes the clip; returns its index.
    int AddClip(MixerClip clip);
    int ClipCount() const { return static_cast<int>(_clips.size()); }

    /// Starts an effect voice; when all are busy, the one that has played longest stops for it.
    void Play(int clip, float gain, float pitch, float pan);
    /// Loops `clip` as the music, fading in from silence; a track already playing fades out.
    void PlayMusic(int clip, float fadeSeconds);
    void StopMusic(float fadeSeconds);
    /// The music's own gain (scales both slots), applied at once.
    void SetMusicGain(float gain) { _musicGain = gain; }
    /// The gain of the whole output, reached over a few milliseconds (no click) unless `ramp`
    /// is false.
    void SetMasterGain(float gain, bool ramp = true);

    /// Overwrites `out` with the next `frames` stereo frames (L, R, L, R, ...).
    void Mix(float* out, int frames);

    int ActiveVoices() const;
    int VoiceCount() const { return static_cast<int>(_voices.size()); }
    uint64_t FramesMixed() const { return _framesMixed; }

private:
    struct Voice {
        int clip = -1;  // -1: free
        double position = 0.0;
        double step = 0.0;
        float left = 0.0f, right = 0.0f;
        uint64_t started = 0;  // start order, to find the oldest
    };
    struct MusicSlot {
        int clip = -1;
        double position = 0.0;
        double step = 0.0;
        float gain = 0.0f, target = 0.0f, gainStep = 0.0f;  // fade, per frame
    };
    void MixVoices(float* out, int frames);
    void MixMusic(MusicSlot& slot, float* out, int frames);
    void Skip(int frames);
    double StepFor(int clip, float pitch) const;
    float RampStep(float from, float to, float seconds) const;

    int _outputRate;
    std::vector<MixerClip> _clips;
    std::vector<Voice> _voices;  // sized once
    std::array<MusicSlot, 2> _music{};
    float _musicGain = 1.0f;
    float _master = 1.0f, _masterTarget = 1.0f;
    uint64_t _started = 0;
    uint64_t _framesMixed = 0;
};

}  // namespace Platform::detail
