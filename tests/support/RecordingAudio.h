#pragma once
// Recording stand-ins for the sound and vibration services: each keeps what reached it, in
// order, with the time of the frame. Install them before anything plays:
//     auto& audio =
//     engine.InstallService<Platform::AudioService>(std::make_unique<TestSupport::RecordingAudio>());
// The audio one is the silent service underneath (muting, jitter and volumes act first), so
// what it records is exactly what an output would be asked to play.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/core/Time.h"
#include "platform/device/Haptics.h"

namespace TestSupport {

class RecordingAudio : public Platform::AudioService {
public:
    struct Played {
        std::string sound;
        float gain = 0.0f, pitch = 0.0f;
        double time = 0.0;
    };
    using AudioService::AudioService;

    std::vector<Played> played;
    std::vector<std::string> music;

    /// Plays of one sound ("Audio/Collect"), in order.
    std::vector<Played> Of(std::string_view sound) const {
        std::vector<Played> out;
        std::copy_if(played.begin(), played.end(), std::back_inserter(out),
                     [sound](const Played& p) { return p.sound == sound; });
        return out;
    }
    size_t Count(std::string_view sound) const { return Of(sound).size(); }

protected:
    void OnPlay(Platform::SoundId id, float gain, float pitch, float) override {
        played.push_back({std::string(SoundName(id)), gain, pitch, Platform::Time::UnscaledTime()});
    }
    void OnPlayMusic(Platform::SoundId id, float) override { music.emplace_back(SoundName(id)); }
};

class RecordingHaptics : public Platform::Haptics {
public:
    std::vector<Platform::HapticPulse> pulses;
    void Pulse(Platform::HapticPulse pulse) override {
        CountPulse();
        pulses.push_back(pulse);
    }
    bool HasMotor() const override { return true; }
};

}  // namespace TestSupport
