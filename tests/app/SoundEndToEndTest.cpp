// The game's sound as the launcher sets it up: a level recorded headless to a real WAV file
// and read back, the same level with --mute, vibration over two launches of one saved game,
// and the audio state on the debug panel.

#include <gtest/gtest.h>

#include <sstream>

#include "app/GameSession.h"
#include "gameplay/data/PlayerData.h"
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include "platform/debug/DebugPanel.h"
#include "tests/app/BotRun.h"
#include "tests/support/RecordingAudio.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavFiles.h"

using namespace Brawnfield;
using namespace Brawnfield::App;

namespace {

// Sessions built on one directory share its saved game, which is how a second launch in a test
// finds what the first one stored.
Options HeadlessOptions(const TestSupport::TempDir& dir) {
    Options o = TestSupport::HeadlessBotRun(dir.Path(), 7);
    o.offline = true;
    return o;
}

// One row of the tab-separated cue sheet kept beside a recording. The time is in seconds from the
// start of the recording, since it is multiplied by the sample rate below to find a frame.
struct Cue {
    double time;
    std::string event, sound;
};
// Reads the sheet row by row after dropping the header. An empty file, or one with just the
// header, gives an empty list, so callers check for that before using front() or back().
std::vector<Cue> ReadCues(const std::filesystem::path& file) {
    std::istringstream in(TestSupport::ReadFileBytes(file));
    std::vector<Cue> cues;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream row(line);
        Cue c;
        std::string time;
        std::getline(row, time, '\t');
        std::getline(row, c.event, '\t');
        std::getline(row, c.sound, '\t');
        // std::stod throws on a blank or non-numeric time, so a malformed row fails the test
        // instead of passing as time 0.
        c.time = std::stod(time);
        cues.push_back(c);
    }
    return cues;
}

// Plays the first level with sound recorded; returns the level's play time.
double RecordFirstLevel(const TestSupport::TempDir& dir, const std::string& wav, bool mute) {
    Options options = HeadlessOptions(dir);
    // The cue sheet takes its name from the recording: level.wav goes with level.cues.tsv, and
    // muted.wav with muted.cues.tsv.
    options.recordAudio = (dir / wav).string();
    options.mute = mute;
    GameSession session(options);
    session.OnLevelReport = nullptr;
    EXPECT_TRUE(session.Boot());
    EXPECT_TRUE(session.PlayLevels(1, 240.0));
    // With no report the play time counts as 0, which fails the caller's check for more than 10
    // seconds and avoids front() on an empty list.
    return session.Reports().empty() ? 0.0 : session.Reports().front().playSeconds;
}

TEST(SoundEndToEnd, ARecordedLevelHoldsItsMomentsAndWithMuteItIsSilent) {
    TestSupport::TempDir dir("sound-e2e");
    // The session lives inside the helper, so it is already destroyed when the cue sheet and the
    // WAV file are opened below.
    ASSERT_GT(RecordFirstLevel(dir, "level.wav", false), 10.0);
    const auto cues = ReadCues(dir / "level.cues.tsv");
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(cues.front().event, "music");
    EXPECT_EQ(cues.front().sound, "Audio/Music");
    // Compares a std::string with the literal, so it matches the whole sound name and not a part
    // of it.
    auto count = [&cues](const char* sound) {
        return std::count_if(cues.begin(), cues.end(), [sound](const Cue& c) { return c.sound == sound; });
    };
    for (const char* sound : {"Audio/Collect", "Audio/DoorSpend", "Audio/BodyGrow", "Audio/Finish",
                              "Audio/Button", "Audio/CoinBurst", "Audio/CoinArrive", "Audio/RewardTick"})
        EXPECT_GT(count(sound), 0) << sound << " belongs to a won level";
    // The other sounds may repeat during play, but one level is won once.
    EXPECT_EQ(count("Audio/Finish"), 1);

    const TestSupport::Wav wav = TestSupport::ReadWav(dir / "level.wav");
    ASSERT_EQ(wav.channels, 2);
    // The cast keeps the fraction: 66150 frames at a rate of 44100 are 1.5 seconds, where integer
    // division would give 1.
    const double seconds = static_cast<double>(wav.Frames()) / wav.rate;
    EXPECT_GT(seconds, cues.back().time) << "the recording runs past the last cue";
    // Where the finish fanfare starts, the recording is loud.
    const Cue& finish =
        *std::find_if(cues.begin(), cues.end(), [](const Cue& c) { return c.sound == "Audio/Finish"; });
    // Turns the cue's time into a frame index, so 2.5 seconds at a rate of 44100 is frame 110250.
    const auto at = static_cast<size_t>(finish.time * wav.rate);
    int peak = 0;
    // Looks at a tenth of a second, 4410 frames at a rate of 44100, because a sound need not peak
    // on its very first frame.
    for (size_t f = at; f < at + wav.rate / 10; ++f)
        peak = std::max(peak, std::abs(static_cast<int>(wav.At(f))));
    // Samples are 16-bit, so 8000 is roughly a quarter of the full scale of 32767.
    EXPECT_GT(peak, 8000);

    RecordFirstLevel(dir, "muted.wav", true);
    const auto mutedCues = ReadCues(dir / "muted.cues.tsv");
    // Rows with the event "effect" are ruled out and no others, so a music row may still stand in
    // the muted sheet.
    EXPECT_TRUE(std::none_of(mutedCues.begin(), mutedCues.end(), [](const Cue& c) {
        return c.event == "effect";
    })) << "muted: no effect reaches the mix";
    const TestSupport::Wav muted = TestSupport::ReadWav(dir / "muted.wav");
    // all_of is true for an empty range, so the length has to be proved before the silence means
    // anything.
    ASSERT_GT(muted.Frames(), static_cast<size_t>(10 * muted.rate));
    EXPECT_TRUE(std::all_of(muted.samples.begin(), muted.samples.end(), [](int16_t s) { return s == 0; }))
        << "and nothing at all is heard";
}

TEST(SoundEndToEnd, VibrationFollowsTheFlagStoredInTheSavedGame) {
    TestSupport::TempDir dir("sound-e2e-vibration");
    // Each call is one launch on the shared directory. The session ends with the call, so the
    // second launch can know about the switch just through the saved game.
    auto playLevel = [&dir](bool switchOffAfter) {
        GameSession session(HeadlessOptions(dir));
        session.OnLevelReport = nullptr;
        EXPECT_TRUE(session.Boot());
        // The recorder is installed after Boot and before the level is played, so it is in place
        // for the level's pulses. The call returns the base type, hence the cast further down.
        auto& haptics = session.Engine().InstallService<Platform::Haptics>(
            std::make_unique<TestSupport::RecordingHaptics>());
        EXPECT_TRUE(session.PlayLevels(1, 240.0));
        // This is a copy on purpose: the list has to outlive the session that is destroyed when
        // the lambda returns.
        const auto pulses = static_cast<TestSupport::RecordingHaptics&>(haptics).pulses;
        if (switchOffAfter) {
            PlayerData::SetVibration(false);
            session.Engine().Quit();  // quitting saves the stats
            // PlayLevels has returned and nothing else advances the engine here, so the frame
            // after Quit is run by hand.
            session.Engine().Tick();
        }
        return pulses;
    };
    const auto first = playLevel(true);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), Platform::HapticPulse::Success) << "a won level's last buzz is the finish's";
    EXPECT_LE(first.size(), 6u) << "only the big moments buzz, not every coin and door";
    EXPECT_TRUE(playLevel(false).empty()) << "switched off and saved: the next launch stays still";
}

TEST(SoundEndToEnd, TheDebugPanelShowsTheAudioStateAndMutesIt) {
    TestSupport::TempDir dir("sound-e2e-debug");
    Options options = HeadlessOptions(dir);
    options.autoplay = false;
    GameSession session(options);
    ASSERT_TRUE(session.Boot());
    session.Engine().RunFrames(2);
    using Platform::DebugOptionRegistry;
    EXPECT_EQ(DebugOptionRegistry::Read("Audio", "Output"), "silent") << "headless runs are silent";
    // rfind with position 0 can match just at the start, so this is a "starts with" test and
    // whatever follows the prefix is free to change. An absent entry reads as empty text and
    // fails.
    EXPECT_EQ(DebugOptionRegistry::Read("Audio", "Sound").value_or("").rfind("on, master 100 %", 0), 0u);
    EXPECT_NE(DebugOptionRegistry::Read("Audio", "Playing").value_or("").find("music Audio/Music"),
              std::string::npos);
    ASSERT_TRUE(DebugOptionRegistry::Press("Audio", "Mute or unmute"));
    EXPECT_TRUE(Platform::AudioService::Get().Muted());
    EXPECT_EQ(DebugOptionRegistry::Read("Audio", "Sound").value_or("").rfind("muted", 0), 0u);
    // Muting the sound leaves vibration on: the two switches are independent.
    EXPECT_EQ(DebugOptionRegistry::Read("Audio", "Vibration").value_or("").rfind("on", 0), 0u);
    ASSERT_TRUE(DebugOptionRegistry::Press("Audio", "Vibration on or off"));
    // The button changes the player's stored flag itself, the same one the vibration test above
    // switches off.
    EXPECT_FALSE(PlayerData::Vibration());
}

}  // namespace
