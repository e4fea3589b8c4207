/*
 * Turns game events into sounds, haptic pulses and music, as set by a JSON table read when the
 * service is constructed. The static calls find the service through the engine and do nothing when
 * there is no engine. Play and Collected both end in PlayCue, which applies the cue's minimum
 * interval before it plays or vibrates; Collected first works out a pitch from the current pick-up
 * streak. Without a usable table the entries keep their defaults and the game goes on.
 */
#include "gameplay/feedback/GameSounds.h"

#include <cmath>
#include <cstdio>

#include "gameplay/data/PlayerData.h"
#include "platform/core/Console.h"
#include "platform/core/JsonRecord.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/debug/DebugPanel.h"
#include "platform/ui/EventSystem.h"

namespace Brawnfield {

using Platform::DebugOptionRegistry;

namespace {
constexpr Platform::EnumName kCueNames[] = {
    {"StackCollect", 0}, {"DoorSpend", 1},  {"BodyGrow", 2},     {"BodyShrink", 3},
    {"WallBreak", 4},    {"WallHold", 5},   {"Jump", 6},         {"Slide", 7},
    {"CutterHit", 8},    {"Finish", 9},     {"LevelFailed", 10}, {"FinaleGate", 11},
    {"RewardTick", 12},  {"CoinBurst", 13}, {"CoinArrive", 14},  {"ButtonPress", 15},
};
// Checks only the number of rows; whether each name carries the right value is up to whoever edits
// the list.
static_assert(std::size(kCueNames) == CueCount);

std::string Percent(float v) { return std::to_string(static_cast<int>(std::lround(v * 100.0f))) + " %"; }
}  // namespace

std::span<const Platform::EnumName> EnumNames(Cue) { return kCueNames; }

void CueSound::Fields(Platform::FieldVisitor& f) {
    f.Field("cue", cue);
    f.Field("sound", sound);
    f.Field("volume", volume);
    f.Field("volumeJitter", volumeJitter);
    f.Field("pitchJitter", pitchJitter);
    f.Field("minInterval", minInterval);
    f.Field("haptic", haptic);
}

void SoundTable::Fields(Platform::FieldVisitor& f) {
    f.Field("cues", cues);
    f.Field("music", music);
    f.Field("musicFadeIn", musicFadeIn);
}

GameSounds* GameSounds::Current() {
    Platform::Engine* engine = Platform::Engine::TryGet();
    return engine ? &engine->GetService<GameSounds>() : nullptr;
}

void GameSounds::Play(Cue cue, float pitch) {
    if (GameSounds* sounds = Current()) sounds->PlayCue(cue, pitch);
}

void GameSounds::Collected() {
    if (GameSounds* sounds = Current()) sounds->Collect();
}

void GameSounds::StartMusic() {
    GameSounds* sounds = Current();
    if (sounds && sounds->_music) sounds->_audio.PlayMusic(sounds->_music, sounds->_musicFadeIn);
}

// _audio must be set before LoadTable, which loads sounds through it. The table is read before
// clicks are connected, so the first click already finds its entry filled.
GameSounds::GameSounds() : _audio(Platform::AudioService::Get()) {
    LoadTable();
    _buttonClicks = Platform::Subscription(Platform::EventSystem::Get().ButtonClicked(),
                                           [this](Platform::Button&) { PlayCue(Cue::ButtonPress); });
    RegisterDebugOptions();
}

GameSounds::~GameSounds() {
    // The registered options capture this, so they must leave the registry before the object goes.
    for (uint64_t id : _debugOptions) DebugOptionRegistry::Remove(id);
}

void GameSounds::LoadTable() {
    auto text = Platform::Resources::ReadText(TablePath, ".json");
    if (!text) {
        Platform::Console::Warning("GameSounds: no sound table, the game plays silent: " +
                                   text.ErrorMessage());
        return;
    }
    auto table = Platform::FromJson<SoundTable>(*text, std::string(TablePath) + ".json");
    if (!table) {
        Platform::Console::Warning("GameSounds: the sound table is refused, the game plays silent: " +
                                   table.ErrorMessage());
        return;
    }
    _tableLoaded = true;
    // A row with an unknown cue costs only itself. If two rows name the same cue, the later one
    // overwrites the earlier.
    for (const CueSound& row : table->cues) {
        const int cue = static_cast<int>(row.cue);
        if (cue < 0 || cue >= CueCount) {
            Platform::Console::Warning("GameSounds: " + std::string(TablePath) + ".json: cue " +
                                       std::to_string(cue) + " is not a cue (0 to " +
                                       std::to_string(CueCount - 1) +
                                       ", or a cue's name); that row is left out");
            continue;
        }
        Entry& e = _entries[static_cast<size_t>(cue)];
        e.path = row.sound;
        e.sound = row.sound.empty() ? Platform::SoundId{} : _audio.Load(row.sound);
        e.options.volume = row.volume;
        e.options.volumeJitter = row.volumeJitter;
        e.options.pitchJitter = row.pitchJitter;
        e.minInterval = row.minInterval;
        e.haptic = row.haptic;
    }
    if (!table->music.empty()) _music = _audio.Load(table->music);
    _musicFadeIn = table->musicFadeIn;
}

std::string_view GameSounds::SoundOf(Cue cue) const { return _entries[static_cast<size_t>(cue)].path; }

bool GameSounds::VibrationAllowed() {
    // The stat is looked up before it is read, so vibration counts as off until the stat exists.
    return HalStats::PlayerStats::HasStat(StatKeys::Vibration) && PlayerData::Vibration();
}

void GameSounds::PlayCue(Cue cue, float pitch) {
    Entry& e = _entries[static_cast<size_t>(cue)];
    // An interval of zero means no limit, and lastPlayed is then not kept. With 0.1, a call 0.04 s
    // after the last accepted one is dropped, sound and pulse alike. Dropped calls do not move
    // lastPlayed, so they cannot extend the wait.
    if (e.minInterval > 0.0f) {
        const double now = Platform::Time::UnscaledTime();
        if (now - e.lastPlayed < e.minInterval) return;
        e.lastPlayed = now;
    }
    if (e.sound) {
        // Works on a copy; multiplying the stored pitch would make it drift from call to call.
        Platform::PlayOptions options = e.options;
        options.pitch *= pitch;
        _audio.Play(e.sound, options);
    }
    if (e.haptic && VibrationAllowed()) Platform::Haptics::Get().Pulse(*e.haptic);
}

void GameSounds::Collect() {
    const double now = Platform::Time::TimeSinceStart();
    // A pick-up less than StreakGap after the last one lengthens the streak; otherwise it starts
    // again at 1. The count moves on even if PlayCue then drops the sound for coming too soon.
    _streak = now - _lastCollect < StreakGap ? _streak + 1 : 1;
    _lastCollect = now;
    // The streak counts from 1 and the table from 0. Past the end of the table the last step
    // repeats. An entry of 7, for example, would give a pitch of 2^(7/12), about 1.5.
    const size_t step = std::min(static_cast<size_t>(_streak - 1), StreakSteps.size() - 1);
    PlayCue(Cue::StackCollect, std::exp2(static_cast<float>(StreakSteps[step]) / 12.0f));
}

void GameSounds::RegisterDebugOptions() {
    const char* category = "Audio";
    auto text = [this, category](const char* name, std::function<std::string()> value) {
        _debugOptions.push_back(DebugOptionRegistry::AddText(category, name, std::move(value)));
    };
    text("Output", [this] { return _audio.State().output; });
    text("Sound", [this] {
        const Platform::AudioState s = _audio.State();
        return std::string(s.muted ? "muted" : "on") + ", master " + Percent(s.masterVolume) + ", effects " +
               Percent(s.effectsVolume) + ", music " + Percent(s.musicVolume);
    });
    text("Playing", [this] {
        const Platform::AudioState s = _audio.State();
        return std::to_string(s.voicesPlaying) + " of " + std::to_string(s.voiceCapacity) +
               " voices, music " + (s.music.empty() ? std::string("none") : s.music);
    });
    text("Effects", [this] {
        const Platform::AudioState s = _audio.State();
        char mixed[48] = "";
        // The buffer stays an empty string until something has been mixed, so the line then simply
        // ends after the loaded sounds.
        if (s.secondsMixed > 0.0) std::snprintf(mixed, sizeof mixed, ", %.1f s mixed", s.secondsMixed);
        return std::to_string(s.effectsPlayed) + " played, " + std::to_string(s.effectsMuted) +
               " while muted, " + std::to_string(s.soundsLoaded) + " sounds loaded" + mixed;
    });
    text("Vibration", [] {
        const Platform::Haptics& haptics = Platform::Haptics::Get();
        return std::string(VibrationAllowed() ? "on" : "off") + ", " + std::to_string(haptics.PulseCount()) +
               " pulses" + (haptics.HasMotor() ? "" : " (no motor here)");
    });
    _debugOptions.push_back(DebugOptionRegistry::AddButton(category, "Mute or unmute",
                                                           [this] { _audio.SetMuted(!_audio.Muted()); }));
    _debugOptions.push_back(DebugOptionRegistry::AddButton(category, "Vibration on or off", [] {
        // Does nothing until the vibration stat exists, as there is no value to flip before that.
        if (HalStats::PlayerStats::HasStat(StatKeys::Vibration))
            PlayerData::SetVibration(!PlayerData::Vibration());
    }));
}

}  // namespace Brawnfield
