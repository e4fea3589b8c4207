/*
 * Checks how command-line words become launcher options. ParseOptions takes the words without the
 * program's name and gives back either the options or an error text, so the tests look at the
 * fields after a success and at the message after a refusal. One test covers single options, their
 * defaults and their bad values; the other covers recording and replaying, where options depend on
 * each other: --verify needs --replay, and --replay refuses settings that the recording already
 * holds. Both also look for option names in the usage text.
 */
#include <gtest/gtest.h>

#include "app/Options.h"

using namespace Brawnfield::App;

TEST(LauncherOptions, ParsesAndRefuses) {
    auto ok =
        ParseOptions({"--headless", "--levels", "3", "--seed", "42", "--data-dir", "/tmp/x", "--screenshot",
                      "a.png", "--window", "600x1300", "--log-level", "info", "--bot-skill", "0.25"});
    // The checks below dereference the result, so a refusal has to stop the test here.
    ASSERT_TRUE(ok.options) << ok.error;
    EXPECT_TRUE(ok.options->headless);
    EXPECT_EQ(ok.options->levels, 3);
    EXPECT_EQ(ok.options->seed, 42u);
    EXPECT_TRUE(ok.options->hasSeed);
    EXPECT_EQ(ok.options->dataDir, "/tmp/x");
    EXPECT_EQ(ok.options->frames, 1) << "a screenshot without --frames captures the first frame";
    EXPECT_EQ(ok.options->windowWidth, 600);
    EXPECT_EQ(ok.options->windowHeight, 1300);
    EXPECT_EQ(ok.options->logLevel, Platform::LogLevel::Info);
    EXPECT_FLOAT_EQ(ok.options->botSkill, 0.25f);

    const auto defaults = ParseOptions({});
    ASSERT_TRUE(defaults.options);
    // An unset count must stay distinct from 0, because the launcher gives them different
    // meanings: its own limit against no limit.
    EXPECT_FALSE(defaults.options->levels) << "unset: the launcher decides (3 without a display)";
    EXPECT_FALSE(defaults.options->hasSeed);
    // 0 can stand for "not given" because --window refuses a zero size, as the row "0x100" below
    // shows.
    EXPECT_EQ(defaults.options->windowWidth, 0) << "fit the display";
    EXPECT_EQ(defaults.options->logLevel, Platform::LogLevel::Warning);
    EXPECT_FLOAT_EQ(defaults.options->botSkill, 1.0f) << "the bot plays its best by default";
    EXPECT_EQ(ParseOptions({"--levels", "0"}).options->levels, 0) << "0 is kept: no limit";
    EXPECT_EQ(ParseOptions({"--verbose"}).options->logLevel, Platform::LogLevel::Debug);
    const auto sound = ParseOptions({"--mute", "--record-audio", "run.wav"});
    ASSERT_TRUE(sound.options) << sound.error;
    EXPECT_TRUE(sound.options->mute);
    EXPECT_EQ(sound.options->recordAudio, "run.wav");
    EXPECT_FALSE(defaults.options->mute);
    EXPECT_EQ(ParseOptions({"--level", "Creative"}).options->level, "Creative");

    // The first word of a row must be the option at fault, since the message is searched for it.
    // The rows cover a missing value, a value that is no number, numbers out of range (a bot skill
    // of 1.5 or -0.1), sizes that are not exactly a width, an "x" and a height, and a level name
    // that climbs out of its folder with "..", where the plain name "Creative" is accepted.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--levels"},
                                                                 {"--levels", "-1"},
                                                                 {"--frames", "x"},
                                                                 {"--nope"},
                                                                 {"--config"},
                                                                 {"--record-audio"},
                                                                 {"--window", "540"},
                                                                 {"--window", "0x100"},
                                                                 {"--window", "540x"},
                                                                 {"--window", "540x1170x2"},
                                                                 {"--log-level", "verbose"},
                                                                 {"--log-level"},
                                                                 {"--level"},
                                                                 {"--level", "../Scenes/Main"},
                                                                 {"--bot-skill", "1.5"},
                                                                 {"--bot-skill", "-0.1"},
                                                                 {"--bot-skill", "half"},
                                                                 {"--bot-skill"}}) {
        const auto refused = ParseOptions(bad);
        EXPECT_FALSE(refused.options) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
        EXPECT_NE(refused.error.find(bad[0]), std::string::npos) << "the message names the option";
    }
    const std::string usage = UsageText();
    // Some entries are not options: "F2" and "0 = no limit" are pieces of the help text.
    for (const char* option : {"--offline", "--window", "--log-level", "--verbose", "--seed", "--level", "F2",
                               "0 = no limit", "--bot-skill", "--mute", "--record-audio"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(LauncherOptions, RecordAndReplay) {
    // --autoplay and --seed are accepted next to --record, while the same two are refused next to
    // --replay below.
    auto record = ParseOptions({"--record", "run.rec", "--autoplay", "--seed", "4"});
    ASSERT_TRUE(record.options) << record.error;
    EXPECT_EQ(record.options->record, "run.rec");

    auto replay =
        ParseOptions({"--replay", "run.rec", "--verify", "--screenshot", "end.png", "--data-dir", "d"});
    ASSERT_TRUE(replay.options) << replay.error;
    EXPECT_EQ(replay.options->replay, "run.rec");
    EXPECT_TRUE(replay.options->verify);
    // Here 0 takes the place of the 1 that a screenshot without --frames gives outside a replay.
    EXPECT_EQ(replay.options->frames, 0) << "a replay's screenshot shows its last frame";

    // What the recorded run was given comes from the recording.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--verify"},
                                                                 {"--replay"},
                                                                 {"--record"},
                                                                 {"--replay", "r", "--seed", "1"},
                                                                 {"--replay", "r", "--record", "s"},
                                                                 {"--replay", "r", "--config", "c.json"},
                                                                 {"--replay", "r", "--autoplay"},
                                                                 {"--replay", "r", "--offline"},
                                                                 {"--replay", "r", "--levels", "2"},
                                                                 {"--replay", "r", "--scene", "Scenes/Main"},
                                                                 {"--replay", "r", "--bot-skill", "1"},
                                                                 {"--replay", "r", "--level", "3"}}) {
        const auto refused = ParseOptions(bad);
        EXPECT_FALSE(refused.options) << bad.back();
        // In a row of three or more words the third is the option that clashes, so {"--replay",
        // "r", "--seed", "1"} must name --seed. The shorter rows must name their only word.
        EXPECT_NE(refused.error.find(bad.size() > 2 ? bad[2] : bad[0]), std::string::npos) << refused.error;
    }
    for (const char* option : {"--record FILE", "--replay FILE", "--verify", "--partial"})
        EXPECT_NE(UsageText().find(option), std::string::npos) << option;
}
