/*
 * Mixes effect voices and up to two music tracks into a stereo block by stepping through each clip
 * at its own fractional speed. Play, PlayMusic and StopMusic only set up voices and slots; Mix
 * then advances them, frees those that end and applies the master gain last. At zero master gain
 * Skip advances the same state without producing sound, so both paths must keep the same rules for
 * ending, looping and fading.
 */
#include "platform/audio/detail/Mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace Platform::detail {

namespace {
constexpr float kMasterRampSeconds = 0.008f;
constexpr float kHalfPi = 1.57079632679f;
// Above the knee the sum is bent smoothly towards ±1 instead of clipping hard.
constexpr float kKnee = 0.8f;

float SoftClip(float x) {
    const float a = std::fabs(x);
    if (a <= kKnee) return x;
    // The bend starts at the knee with slope 1, so there is no corner, and it approaches 1. An
    // input of 1.0 gives 0.8 + 0.2 * tanh(1), about 0.95.
    const float bent = kKnee + (1.0f - kKnee) * std::tanh((a - kKnee) / (1.0f - kKnee));
    return x < 0.0f ? -bent : bent;
}

// Linear interpolation between samples k and k + 1; past the end reads as silence, or as the
// start again for a loop.
float Sample(const std::vector<float>& s, double position, bool loop) {
    // The position must lie within the clip, since s[k] is read unchecked. Position 2.25 gives
    // three quarters of s[2] plus one quarter of s[3].
    const size_t n = s.size();
    const size_t k = static_cast<size_t>(position);
    const float frac = static_cast<float>(position - static_cast<double>(k));
    const float a = s[k];
    const float b = k + 1 < n ? s[k + 1] : (loop ? s[0] : 0.0f);
    return a + (b - a) * frac;
}
}  // namespace

// At least one voice always exists, which Play relies on when it dereferences the oldest one.
Mixer::Mixer(int outputRate, int voiceCount)
    : _outputRate(std::max(outputRate, 1)), _voices(static_cast<size_t>(std::max(voiceCount, 1))) {}

int Mixer::AddClip(MixerClip clip) {
    // A rate of zero would give a step of zero, and a voice that never reaches its end.
    assert(clip.sampleRate > 0);
    _clips.push_back(std::move(clip));
    return static_cast<int>(_clips.size()) - 1;
}

// Clip samples to advance per output frame. A 22050 Hz clip on a 44100 Hz output steps by 0.5 at
// pitch 1 and by 1.0 at pitch 2.
double Mixer::StepFor(int clip, float pitch) const {
    return static_cast<double>(_clips[static_cast<size_t>(clip)].sampleRate) / _outputRate *
           static_cast<double>(pitch);
}

// Gain change per frame. Going from 1 to 0 in 0.5 s at 48000 Hz takes 24000 frames, so 1/24000
// each; a fade shorter than one frame covers the whole distance at once.
float Mixer::RampStep(float from, float to, float seconds) const {
    const float frames = seconds * static_cast<float>(_outputRate);
    return frames < 1.0f ? std::fabs(to - from) : std::fabs(to - from) / frames;
}

void Mixer::Play(int clip, float gain, float pitch, float pan) {
    // Empty clips are refused here and in PlayMusic, so the mixing loops never read a sample from
    // one.
    if (clip < 0 || clip >= ClipCount() || _clips[static_cast<size_t>(clip)].samples.empty()) return;
    Voice* voice = nullptr;
    for (Voice& v : _voices)
        if (v.clip < 0) {
            voice = &v;
            break;
        }
    if (!voice)
        voice = &*std::min_element(_voices.begin(), _voices.end(),
                                   [](const Voice& a, const Voice& b) { return a.started < b.started; });
    // Equal-power pan: the centre is 3 dB down on each side, so a sound keeps its loudness as it moves.
    const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.5f * kHalfPi;
    voice->clip = clip;
    voice->position = 0.0;
    voice->step = StepFor(clip, pitch);
    voice->left = gain * std::cos(angle);
    voice->right = gain * std::sin(angle);
    // A growing counter rather than a time, so two voices never tie and the smallest value is the
    // oldest.
    voice->started = ++_started;
}

void Mixer::PlayMusic(int clip, float fadeSeconds) {
    if (clip < 0 || clip >= ClipCount() || _clips[static_cast<size_t>(clip)].samples.empty()) return;
    // The slot that sounds now (if any) fades out; the other one takes the new track.
    MusicSlot* current = nullptr;
    // A slot already fading out has target 0 and does not count as current, so its track can be
    // started anew.
    for (MusicSlot& slot : _music)
        if (slot.clip >= 0 && slot.target > 0.0f) current = &slot;
    if (current && current->clip == clip) return;
    MusicSlot* incoming = current == &_music[0] ? &_music[1] : &_music[0];
    if (current) {
        current->target = 0.0f;
        current->gainStep = RampStep(current->gain, 0.0f, fadeSeconds);
        // Without a fade the old slot is freed at once instead of sounding for one more frame.
        if (fadeSeconds <= 0.0f) current->clip = -1;
    }
    incoming->clip = clip;
    incoming->position = 0.0;
    incoming->step = StepFor(clip, 1.0f);
    incoming->gain = fadeSeconds > 0.0f ? 0.0f : 1.0f;
    incoming->target = 1.0f;
    incoming->gainStep = RampStep(incoming->gain, 1.0f, fadeSeconds);
}

void Mixer::StopMusic(float fadeSeconds) {
    for (MusicSlot& slot : _music) {
        if (slot.clip < 0) continue;
        slot.target = 0.0f;
        // Measured from the gain reached so far, so stopping halfway through a fade-in goes down
        // from there, over the full fadeSeconds.
        slot.gainStep = RampStep(slot.gain, 0.0f, fadeSeconds);
        if (fadeSeconds <= 0.0f) slot.clip = -1;
    }
}

void Mixer::SetMasterGain(float gain, bool ramp) {
    _masterTarget = std::max(gain, 0.0f);
    if (!ramp) _master = _masterTarget;
}

int Mixer::ActiveVoices() const {
    return static_cast<int>(
        std::count_if(_voices.begin(), _voices.end(), [](const Voice& v) { return v.clip >= 0; }));
}

void Mixer::Mix(float* out, int frames) {
    if (frames <= 0) return;
    _framesMixed += static_cast<uint64_t>(frames);
    // Voices and music add to the buffer, so it has to start at zero.
    std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    // Both values are checked: while the gain still ramps down to zero or has begun to leave it,
    // the block is mixed normally.
    if (_master <= 0.0f && _masterTarget <= 0.0f) {
        // Muted: nothing to hear, but everything moves on as if it were heard.
        Skip(frames);
        return;
    }
    MixVoices(out, frames);
    for (MusicSlot& slot : _music) MixMusic(slot, out, frames);
    // The step is fixed, so 8 ms is the time for a full 0 to 1 change, 384 frames at 48000 Hz; a
    // change of 0.5 takes half that.
    const float masterStep = 1.0f / (kMasterRampSeconds * static_cast<float>(_outputRate));
    for (int i = 0; i < frames; ++i) {
        if (_master != _masterTarget)
            _master = _master < _masterTarget ? std::min(_master + masterStep, _masterTarget)
                                              : std::max(_master - masterStep, _masterTarget);
        out[2 * i] = SoftClip(out[2 * i] * _master);
        out[2 * i + 1] = SoftClip(out[2 * i + 1] * _master);
    }
}

void Mixer::MixVoices(float* out, int frames) {
    for (Voice& v : _voices) {
        if (v.clip < 0) continue;
        const std::vector<float>& s = _clips[static_cast<size_t>(v.clip)].samples;
        const double end = static_cast<double>(s.size());
        double position = v.position;
        for (int i = 0; i < frames; ++i) {
            // Checked before sampling, because Sample needs a position inside the clip.
            if (position >= end) {
                v.clip = -1;
                break;
            }
            const float x = Sample(s, position, false);
            out[2 * i] += x * v.left;
            out[2 * i + 1] += x * v.right;
            position += v.step;
        }
        v.position = position;
        // Catches a voice that ended exactly on the last frame, so it is free for the next Play
        // and not counted as active.
        if (position >= end) v.clip = -1;
    }
}

void Mixer::MixMusic(MusicSlot& slot, float* out, int frames) {
    if (slot.clip < 0) return;
    const std::vector<float>& s = _clips[static_cast<size_t>(slot.clip)].samples;
    const double end = static_cast<double>(s.size());
    double position = slot.position;
    float gain = slot.gain;
    for (int i = 0; i < frames; ++i) {
        // The min and max stop the gain exactly on the target, so the inequality test ends the
        // ramp.
        if (gain != slot.target)
            gain = gain < slot.target ? std::min(gain + slot.gainStep, slot.target)
                                      : std::max(gain - slot.gainStep, slot.target);
        // The constant is the centre pan factor, so music and a centred effect of equal gain are
        // equally loud.
        const float x = Sample(s, position, true) * gain * _musicGain * 0.70710678f;
        out[2 * i] += x;
        out[2 * i + 1] += x;
        position += slot.step;
        // Subtracting the length instead of resetting to 0 keeps the fraction past the end, so the
        // loop does not drift.
        if (position >= end) position -= end;
    }
    slot.position = position;
    slot.gain = gain;
    // The target is tested too, because a track about to fade in also has gain 0.
    if (gain <= 0.0f && slot.target <= 0.0f) slot.clip = -1;
}

void Mixer::Skip(int frames) {
    for (Voice& v : _voices) {
        if (v.clip < 0) continue;
        v.position += v.step * frames;
        if (v.position >= static_cast<double>(_clips[static_cast<size_t>(v.clip)].samples.size()))
            v.clip = -1;
    }
    for (MusicSlot& slot : _music) {
        if (slot.clip < 0) continue;
        const double end = static_cast<double>(_clips[static_cast<size_t>(slot.clip)].samples.size());
        // One block can pass the end several times, hence fmod. At position 900 of 1000, 512
        // frames with step 1 lead to 412.
        slot.position = std::fmod(slot.position + slot.step * frames, end);
        // A fade in progress completes while nobody hears it.
        const float change = slot.gainStep * static_cast<float>(frames);
        slot.gain = slot.gain < slot.target ? std::min(slot.gain + change, slot.target)
                                            : std::max(slot.gain - change, slot.target);
        if (slot.gain <= 0.0f && slot.target <= 0.0f) slot.clip = -1;
    }
}

}  // namespace Platform::detail
