// The launcher as a player starts it: the real program in its own process, its lines and
// its exit code.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/render/Texture.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using TestSupport::LinesWith;
using TestSupport::ProcessResult;

namespace {

// One headless level played by the bot, offline, over a fresh saved game.
ProcessResult PlayHeadless(std::vector<std::string> extra, const std::vector<std::string>& env = {}) {
    // Each call gets a new folder, so two runs never share a saved game: a second run starts from
    // level 1 again and its lines can be compared with the first's.
    TestSupport::TempDir data("launcher-data");
    std::vector<std::string> argv = {TestSupport::BuiltProgram("brawnfield").string(),
                                     "--headless",
                                     "--autoplay",
                                     "--offline",
                                     "--data-dir",
                                     data.Path().string()};
    // The bot and offline mode are already set here, so a test that must do without one of them
    // builds its own argument list.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return TestSupport::RunProcess(argv, data.Path(), env);
}

// Level lines come from standard output, while the log labels are looked for in standard error, so
// a change of log level leaves this count alone.
std::vector<std::string> LevelLines(const ProcessResult& run) { return LinesWith(run.out, "Level "); }

// The seed a level line names.
std::string SeedOf(const std::string& levelLine) {
    // The pattern is tied to the end of the line: "..., seed 42" gives "42", and a line with
    // anything after the number gives an empty string, which a caller must rule out before
    // comparing seeds.
    std::smatch match;
    return std::regex_search(levelLine, match, std::regex(R"(, seed (\d+)$)")) ? match[1].str() : "";
}

bool AnyLineStartsWith(const std::string& text, const std::string& label) {
    // A label inside a message must not count, so the lines that LinesWith returns are kept only
    // if the label opens them.
    for (const auto& line : LinesWith(text, label))
        if (line.starts_with(label)) return true;
    return false;
}

}  // namespace

TEST(Launcher, EachLogLevelPrintsWithItsOwnLabelAndHidesTheLevelsBelow) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown, hidden;  // line labels
    };
    // A row holds the options, the labels that must open at least one line, and those that must
    // open none. A label in neither list is left unchecked, as "warning: " is for --verbose. The
    // row with no options pins the default.
    const Case cases[] = {
        {{"--log-level", "debug"}, {"debug: [", "info: ", "warning: "}, {}},
        {{"--verbose"}, {"debug: [", "info: "}, {}},
        {{"--log-level", "info"}, {"info: ", "warning: "}, {"debug: "}},
        {{}, {"warning: "}, {"debug: ", "info: "}},
        {{"--log-level", "error"}, {}, {"debug: ", "info: ", "warning: "}},
    };
    // A clean run warns of nothing; a plain-http tracker on another machine is a warning to show.
    TestSupport::TempDir dir("launcher-config");
    const auto config = dir / "plain-http.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a program reads it.
    std::ofstream(config) << R"({"gm": {"trackerUrl": "http://gm.example.com"}})";
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--levels", "1", "--config", config.string()});
        const ProcessResult run = PlayHeadless(args);
        // back() on an empty vector is undefined, hence the separate name for the row without
        // options.
        const std::string name = c.args.empty() ? "(default)" : c.args.back();
        ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.Output();
        EXPECT_EQ(LevelLines(run).size(), 1u) << name;
        for (const auto& label : c.shown)
            EXPECT_TRUE(AnyLineStartsWith(run.err, label)) << name << ": " << label;
        for (const auto& label : c.hidden)
            EXPECT_FALSE(AnyLineStartsWith(run.err, label)) << name << ": " << label << "\n" << run.err;
        EXPECT_EQ(run.err.find("[DEBUG]"), std::string::npos) << name << ": the label says it once";
    }
    const ProcessResult bad = PlayHeadless({"--log-level", "loud"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("debug, info, warning or error"), std::string::npos) << bad.err;
}

TEST(Launcher, AHeadlessRunWithoutTheBotOptionIsPlayedByTheBotAndEnds) {
    // Nobody can touch a headless game: without the bot it waited on "Drag To Start" forever.
    TestSupport::TempDir data("launcher-no-bot");
    // PlayHeadless would pass --autoplay, the very option that must be absent here, so the
    // arguments are written out.
    const ProcessResult run =
        TestSupport::RunProcess({TestSupport::BuiltProgram("brawnfield").string(), "--headless", "--offline",
                                 "--levels", "1", "--data-dir", data.Path().string()},
                                data.Path());
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    EXPECT_EQ(LevelLines(run).size(), 1u) << run.out;
}

TEST(Launcher, EveryRunDrawsItsOwnSeedAndNamesItSoTheRunCanBeReplayed) {
    const ProcessResult first = PlayHeadless({"--levels", "2"});
    const ProcessResult second = PlayHeadless({"--levels", "2"});
    ASSERT_EQ(first.exitCode, 0) << first.Output();
    ASSERT_EQ(second.exitCode, 0) << second.Output();
    const auto lines = LevelLines(first);
    ASSERT_EQ(lines.size(), 2u) << first.out;
    const std::string seed = SeedOf(lines[0]);
    ASSERT_FALSE(seed.empty()) << lines[0];
    EXPECT_EQ(SeedOf(lines[1]), seed) << "one seed per run";
    ASSERT_EQ(LevelLines(second).size(), 2u);
    EXPECT_NE(SeedOf(LevelLines(second)[0]), seed) << "the default seed comes from the system's entropy";

    const ProcessResult replay = PlayHeadless({"--levels", "2", "--seed", seed});
    ASSERT_EQ(replay.exitCode, 0) << replay.Output();
    // Whole lines are compared, so results and coins must repeat along with the seed; this needs
    // the replay to begin from a fresh saved game too.
    EXPECT_EQ(LevelLines(replay), lines) << "the named seed repeats the run line for line";
}

TEST(Launcher, AHeadlessRunEndsWithTheBalanceTableOfTheLevelsItPlayed) {
    const ProcessResult run = PlayHeadless({"--levels", "2", "--bot-skill", "0.5"});
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    const auto lines = LevelLines(run);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    int won = 0;
    // The closing parenthesis belongs to the search text so that only the result after the level's
    // name is counted. One win and one loss must give "1 of 2 levels won" in the header.
    for (const auto& line : lines) won += line.find("): won,") != std::string::npos ? 1 : 0;
    const auto heads = LinesWith(run.out, "Balance run, bot skill 0.50: ");
    ASSERT_EQ(heads.size(), 1u) << run.out;
    EXPECT_EQ(heads[0], "Balance run, bot skill 0.50: " + std::to_string(won) + " of 2 levels won");
    // Below the header and the column names, a row per level in the order played, matching its line.
    const size_t table = run.out.find(heads[0]);
    std::istringstream rows(run.out.substr(table));
    std::string header, columns, row;
    std::getline(rows, header);
    std::getline(rows, columns);
    EXPECT_EQ(columns, "level  name     result  ended      time  stack  head arms legs butt   coins");
    for (const auto& line : lines) {
        ASSERT_TRUE(std::getline(rows, row)) << run.out;
        // Captures the number, name, result and coins, in that order; the pattern has no end
        // anchor, so the rest of the line may hold anything.
        std::smatch level;
        ASSERT_TRUE(std::regex_search(line, level,
                                      std::regex(R"(^Level (\d+) \((\w+)\): (won|lost), \+(\d+) coins)")))
            << line;
        // The whole row must match. After the time come five whole numbers, one alone and four
        // through a repeated group; that group takes capture 5, keeping just its last number, so
        // the coins are capture 6.
        std::smatch cells;
        ASSERT_TRUE(std::regex_match(
            row, cells,
            std::regex(
                R"(^ +(\d+)  (\w+) +(won|lost) +(finish|X\d+|-) +\d+\.\d s +\d+( +\d+){4} +\+(\d+)$)")))
            << row;
        EXPECT_EQ(cells[1], level[1]);
        EXPECT_EQ(cells[2], level[2]);
        EXPECT_EQ(cells[3], level[3]);
        EXPECT_EQ(cells[6], level[4]) << "coins";
    }
}

TEST(Launcher, LevelsZeroMeansNoLimitEvenWhereTheBotPlaysForLackOfADisplay) {
    // No display: the bot plays three levels unless told otherwise.
    const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    TestSupport::TempDir data("launcher-nodisplay");
    // Neither --headless nor --autoplay is passed: the program has to choose the bot by itself
    // when it finds no display.
    const std::string program = TestSupport::BuiltProgram("brawnfield").string();
    const ProcessResult byDefault =
        TestSupport::RunProcess({program, "--offline", "--data-dir", data.Path().string()}, {}, noDisplay);
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.Output();
    EXPECT_EQ(LevelLines(byDefault).size(), 3u) << byDefault.out;

    // 0 plays on; the frame budget ends the run here. 24000 frames are 400 s of game time: the first
    // three levels and the finale of the fourth fit in it.
    TestSupport::TempDir other("launcher-nolimit");
    // A second data folder keeps this run from continuing the first one's saved game. More than
    // three level lines are needed, since exactly three would look the same as the default limit.
    const ProcessResult unlimited = TestSupport::RunProcess(
        {program, "--offline", "--levels", "0", "--frames", "24000", "--data-dir", other.Path().string()}, {},
        noDisplay);
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.Output();
    EXPECT_GT(LevelLines(unlimited).size(), 3u) << unlimited.out;
    EXPECT_NE(unlimited.out.find("no level limit"), std::string::npos) << unlimited.out;
}

TEST(Launcher, AScreenshotHasTheWindowsSizeAndOneThatCannotBeWrittenFailsTheRun) {
    TestSupport::TempDir dir("launcher-shot");
    const std::string program = TestSupport::BuiltProgram("brawnfield").string();
    // Both shots use the same options and data folder, so the file path alone decides between
    // success and failure.
    auto shoot = [&](const std::string& file) {
        return TestSupport::RunProcess({program, "--offline", "--data-dir", (dir / "data").string(),
                                        "--screenshot", file, "--frames", "3", "--window", "270x585"},
                                       {}, {"SDL_VIDEODRIVER=offscreen"});
    };
    const ProcessResult written = shoot((dir / "shot.png").string());
    EXPECT_EQ(written.exitCode, 0) << written.Output();
    const auto png = Platform::Texture::LoadFile(dir / "shot.png");
    ASSERT_TRUE(png.Ok()) << png.ErrorMessage();
    EXPECT_EQ((*png)->Width(), 270);
    EXPECT_EQ((*png)->Height(), 585);
    const std::string unwritable = (dir / "no-such-folder" / "shot.png").string();
    // The parent folder is never created, so the write must fail; the exit code becomes 1 and the
    // error names the path.
    const ProcessResult refused = shoot(unwritable);
    EXPECT_EQ(refused.exitCode, 1) << refused.Output();
    EXPECT_NE(refused.err.find(unwritable), std::string::npos) << refused.err;
}
