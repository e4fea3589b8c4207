#pragma once
// The game's sound and vibration: every moment of play that makes itself heard is a Cue,
// and the table in resources/Audio/Sounds.json gives each cue its sound, volume, variation
// and (for the big moments) a haptic pulse. The music loop is named there too.
//
//     GameSounds::Play(Cue::DoorSpend);      // from gameplay code; nothing without an engine
//     GameSounds::Collected();               // a stack item: the pitch climbs along a streak
//
// Rules:
//  - One GameSounds per engine, made by the first cue (or StartMusic): it loads the table and
//    its sounds into the engine's AudioService then, so install the audio service first. A
//    broken table logs one line saying what is wrong and every cue stays silent.
//  - A cue with a minimum interval sounds at most once in it (a counter that changes every
//    frame ticks at that pace instead of buzzing).
//  - A streak: stack items collected less than StreakGap seconds (game time) apart; each one
//    sounds StreakSteps semitones above the first, the last step repeating.
//  - Haptic pulses only for the cues the table gives one, and only while the player's stored
//    Vibration flag is true (read at every pulse).
//  - Every button click of the engine plays ButtonPress, once this exists (the launcher makes
//    it at boot, with StartMusic).
//  - The debug panel's "Audio" category shows the audio state while this lives.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/device/Haptics.h"

namespace Brawnfield {

/// The moments that make a sound.
enum class Cue {
    StackCollect,  // a stack item joins the stack
    DoorSpend,     // a stack item is spent at a door
    BodyGrow,      // a body part goes up a level
    BodyShrink,    // a body part goes down (a finale cost)
    WallBreak,     // a wall gives way
    WallHold,      // a wall holds: the player bounces off it
    Jump,          // the player takes off from a jump pad
    Slide,         // the player starts sliding
    CutterHit,     // a cutter knocks items off the stack
    Finish,        // a level ends in success
    LevelFailed,   // a level ends in failure
    FinaleGate,    // the player passes a gate of the finale
    RewardTick,    // a step of the reward's count
    CoinBurst,     // the reward bursts into coins
    CoinArrive,    // a coin lands in the currency display
    ButtonPress,   // any button is clicked
};
inline constexpr int CueCount = 16;
std::span<const Platform::EnumName> EnumNames(Cue);

/// One row of the table.
struct CueSound {
    Cue cue = Cue::StackCollect;
    std::string sound;  // resource path without extension ("Audio/Collect")
    float volume = 1.0f;
    float volumeJitter = 0.0f;  // ± fraction
    float pitchJitter = 0.0f;   // ± semitones
    float minInterval = 0.0f;   // seconds of real time
    std::optional<Platform::HapticPulse> haptic;
    void Fields(Platform::FieldVisitor& f);
};

struct SoundTable {
    std::vector<CueSound> cues;
    std::string music;  // looped from boot
    float musicFadeIn = 2.0f;
    void Fields(Platform::FieldVisitor& f);
};

class GameSounds : public Platform::EngineService {
public:
    /// Stack items closer together than this (seconds of game time) are one streak.
    static constexpr float StreakGap = 0.6f;
    /// Semitones above the streak's first item, item by item; the last step repeats.
    static constexpr std::array<int, 8> StreakSteps{0, 2, 4, 5, 7, 9, 11, 12};
    static constexpr const char* TablePath = "Audio/Sounds";

    /// The running engine's (made on first use); null without an engine.
    static GameSounds* Current();
    /// Plays the cue on the running engine; `pitch` multiplies the table's. No engine: nothing.
    static void Play(Cue cue, float pitch = 1.0f);
    /// A stack item collected: StackCollect, pitched by the streak.
    static void Collected();
    /// Starts the table's music (fading in), once.
    static void StartMusic();

    GameSounds();
    ~GameSounds() override;

    void PlayCue(Cue cue, float pitch = 1.0f);
    void Collect();
    /// Items in the present streak (0 before the first).
    int StreakLength() const { return _streak; }
    /// The table's sound for a cue ("" when it has none).
    std::string_view SoundOf(Cue cue) const;
    /// Whether the table loaded.
    bool TableLoaded() const { return _tableLoaded; }

private:
    struct Entry {
        Platform::SoundId sound;
        Platform::PlayOptions options;
        float minInterval = 0.0f;
        std::optional<Platform::HapticPulse> haptic;
        double lastPlayed = -1.0e9;
        std::string path;
    };
    void LoadTable();
    void RegisterDebugOptions();
    static bool VibrationAllowed();

    Platform::AudioService& _audio;
    std::array<Entry, CueCount> _entries{};
    Platform::SoundId _music;
    float _musicFadeIn = 2.0f;
    bool _tableLoaded = false;
    int _streak = 0;
    double _lastCollect = -1.0e9;
    Platform::Subscription _buttonClicks;
    std::vector<uint64_t> _debugOptions;
};

}  // namespace Brawnfield
