// tools/audio/measure_onsets.py as a developer runs it: over a small fixture whose sounds start
// where it says, and over a level the launcher recorded headless, whose effects must start on
// the moments the game played them.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavFiles.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScript = fs::path(BRAWN_SOURCE_DIR) / "tools" / "audio" / "measure_onsets.py";

// "on their moment: 75 of 81 within 20 ms, 67 within 5 ms" -> {75, 81}, and 67 in `close`
std::pair<int, int> Landed(const std::string& out, int* close = nullptr) {
    std::smatch m;
    if (!std::regex_search(out, m,
                           std::regex(R"(on their moment: (\d+) of (\d+) within \d+ ms, (\d+) within)")))
        return {-1, -1};
    if (close) *close = std::stoi(m[3]);
    return {std::stoi(m[1]), std::stoi(m[2])};
}

}  // namespace

TEST(MeasureOnsets, FindsWhereSoundsStartAndNamesTheCuesThatHaveNone) {
    TestSupport::TempDir dir("onsets");
    // Bursts of noise, decaying over 30 ms, at 0.5 s, 1.0 s (and 1.01 s, too close to tell
    // apart: one group) and 2.0 s; the cue at 3.0 s has no sound.
    constexpr int rate = 48000;
    TestSupport::Wav wav{rate, 1, std::vector<int16_t>(4 * rate, 0)};
    std::mt19937 noise(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (double at : {0.5, 1.0, 1.01, 2.0})
        for (int i = 0; i < rate / 10; ++i) {
            auto& s = wav.samples[static_cast<size_t>(at * rate) + static_cast<size_t>(i)];
            s = static_cast<int16_t>(
                std::clamp(s + 12000.0f * unit(noise) * std::exp(-i / (0.03f * rate)), -32767.0f, 32767.0f));
        }
    ASSERT_TRUE(TestSupport::WriteWav(dir / "fixture.wav", wav));
    std::ofstream(dir / "fixture.cues.tsv") << "time\tevent\tsound\tgain\tpitch\n"
                                               "0.000000\tmusic\tAudio/Music\t0.5\t1\n"
                                               "0.500000\teffect\tAudio/A\t0.5\t1\n"
                                               "1.000000\teffect\tAudio/B\t0.5\t1\n"
                                               "1.010000\teffect\tAudio/C\t0.5\t1\n"
                                               "2.000000\teffect\tAudio/D\t0.5\t1\n"
                                               "3.000000\teffect\tAudio/Silent\t0.5\t1\n";
    const auto strict =
        TestSupport::RunProcess({"/usr/bin/env", "python3", kScript.string(), (dir / "fixture.wav").string(),
                                 "--list", "--require", "100"});
    EXPECT_EQ(strict.exitCode, 1) << strict.Output();
    EXPECT_EQ(Landed(strict.out), std::make_pair(3, 4)) << strict.Output();
    EXPECT_EQ(TestSupport::LinesWith(strict.out, "missed: 3.0000 s Audio/Silent").size(), 1u) << strict.out;
    for (const char* line : {"0.5000 s  A ", "1.0000 s  B+C ", "2.0000 s  D "}) {
        const auto found = TestSupport::LinesWith(strict.out, line);
        ASSERT_EQ(found.size(), 1u) << line << "\n" << strict.out;
        EXPECT_NE(found[0].find("lag   +0.0 ms"), std::string::npos) << found[0];
    }
    const auto lenient = TestSupport::RunProcess(
        {"/usr/bin/env", "python3", kScript.string(), (dir / "fixture.wav").string(), "--require", "75"});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.Output();
}

TEST(MeasureOnsets, TheEffectsOfARecordedLevelStartOnTheirMoments) {
    TestSupport::TempDir dir("onsets-level");
    std::ofstream(dir / "quiet-music.json") << R"({"audio": {"musicVolume": 0}})";
    const auto run = TestSupport::RunProcess(
        {TestSupport::BuiltProgram("brawnfield").string(), "--headless", "--autoplay", "--levels", "1",
         "--offline", "--seed", "5", "--data-dir", (dir / "data").string(), "--config",
         (dir / "quiet-music.json").string(), "--record-audio", (dir / "level.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    const auto measured =
        TestSupport::RunProcess({"/usr/bin/env", "python3", kScript.string(), (dir / "level.wav").string()});
    EXPECT_EQ(measured.exitCode, 0) << measured.Output();
    int close = 0;
    const auto [landed, groups] = Landed(measured.out, &close);
    ASSERT_GT(groups, 40) << measured.Output();
    EXPECT_GE(landed * 100, groups * 85) << measured.Output();
    // Most to the finder's step: a sound started a frame early or late would be 17 ms off.
    EXPECT_GE(close * 100, groups * 70) << measured.Output();
    // Moments that stand alone are found to the finder's step.
    for (const char* sound : {"Audio/Finish", "Audio/CoinBurst", "Audio/Button"}) {
        const auto line = TestSupport::LinesWith(measured.out, std::string("  ") + sound + " ");
        ASSERT_EQ(line.size(), 1u) << sound << "\n" << measured.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line[0], m, std::regex(R"((\d+) of +(\d+) groups)"))) << line[0];
        EXPECT_EQ(m[1], m[2]) << line[0];
    }
}
