// `brawnfield --check-levels` as a level designer runs it: the real program over the shipped
// levels, and over a resources folder whose level list names broken level files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gameplay/level/LevelCheck.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using TestSupport::ProcessResult;

namespace {

// Runs the built program as a child process and judges it by its exit code and printed text. One
// test uses the shipped resources; the others build a temporary resources folder and pass it with
// --resources. SmallLevel supplies the level text for that folder, and its parameters let a level
// be broken in one chosen way. The tests expect exit code 0 for sound levels, 1 when levels have
// errors and 2 when the scene offers no level list.
ProcessResult CheckLevels(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {TestSupport::BuiltProgram("brawnfield").string(), "--check-levels"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return TestSupport::RunProcess(argv);
}

// A short level: six money items, a door set, a wall of `durability` and a finish line, on a
// straight road. `extraPiece` joins the TrackPieces list.
std::string SmallLevel(const std::string& durability, int money = 6, const std::string& extraPiece = "") {
    // The durability is pasted in as raw JSON, so the argument 2 becomes a number while "two" with
    // its own quotes becomes a string. The order of the children matters, because expected
    // messages point at them by index: the pieces are child 1 and the wall is child 2. An extra
    // piece follows the money and the door set, at index 2.
    return R"({ "name": "Small", "components": [ { "type": "BrawnfieldLevelBehaviour", "Player": "Player" } ],
      "children": [
        { "name": "Path", "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 60], [0, 0, 130]] } ] },
        { "name": "Pieces", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [
            { "template": "Prefabs/Pickups/Money", "at": 5, "count": )" +
           std::to_string(money) + R"(, "spacing": 1.3 },
            { "template": "Prefabs/Doors/DoorSet", "at": 40 })" +
           (extraPiece.empty() ? "" : ", " + extraPiece) + R"( ] } ] },
        { "template": "Prefabs/Obstacles/Wall", "name": "Wall", "position": [-2.5, 0.24, 80],
          "overrides": { "WallBehaviour": { "_wallDurability": )" +
           durability + R"( } } },
        { "template": "Prefabs/Player", "name": "Player", "overrides": { "SplineFollower": { "_spline": "Path" } } },
        { "template": "Prefabs/FinishLine", "name": "Finish", "position": [0, 0, 120] } ] })";
}

bool Contains(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

}  // namespace

TEST(CheckLevels, TheShippedLevelsPassAndEachIsMeasured) {
    const auto names = Brawnfield::ReadLevelList("Scenes/Main");
    ASSERT_TRUE(names) << names.ErrorMessage();
    // An empty list would let the loop below pass without checking a level.
    ASSERT_FALSE(names->empty());
    const ProcessResult run = CheckLevels();
    EXPECT_EQ(run.exitCode, 0) << run.Output();
    for (const std::string& name : *names)
        EXPECT_TRUE(Contains(run.out, "Level_" + name + " (Levels/Level_" + name + ".json): "))
            << name << "\n"
            << run.out;
    EXPECT_TRUE(Contains(run.out, std::to_string(names->size()) + " levels checked: 0 errors")) << run.out;
    // The colon and space matter: the summary's "0 errors" does not contain this text, while a
    // reported problem does.
    EXPECT_FALSE(Contains(run.out, "error: ")) << run.out;
}

TEST(CheckLevels, BrokenLevelFilesAreEachNamedWithTheirProblem) {
    // The shipped prefabs and materials, with a level list and level files of this test's own.
    TestSupport::TempDir resources("check-levels");
    // Levels and Scenes are not linked but created as real folders below. Through a link, the
    // files written there would land among the shipped resources.
    for (const char* folder : {"Prefabs", "Materials", "Sprites", "Fonts", "Data", "config"})
        std::filesystem::create_directory_symlink(std::filesystem::path(BRAWN_TEST_RESOURCE_DIR) / folder,
                                                  resources / folder);
    std::filesystem::create_directories(resources / "Levels");
    std::filesystem::create_directories(resources / "Scenes");
    // The first row is sound and each of the others has a single fault. In the last one a wall of
    // durability 5 stands behind only three money items.
    const struct {
        const char* name;
        std::string text;
    } levels[] = {
        {"Good", SmallLevel("2")},
        {"MissingTemplate", SmallLevel("2", 6, R"({ "template": "Prefabs/Pickups/Gold", "at": 20 })")},
        {"TypeError", SmallLevel("\"two\"")},
        {"ImpossibleWall", SmallLevel("5", 3)},
    };
    for (const auto& level : levels)
        ASSERT_TRUE(TestSupport::WriteFileBytes(
            resources / ("Levels/Level_" + std::string(level.name) + ".json"), level.text));
    // The list has five names for four files; Nowhere is the one without a file.
    ASSERT_TRUE(
        TestSupport::WriteFileBytes(resources / "Scenes/Main.json", R"({ "objects": [ { "name": "Game",
        "components": [ { "type": "InGameController",
          "_levelList": ["Good", "MissingTemplate", "TypeError", "ImpossibleWall", "Nowhere"] } ] } ] })"));

    const ProcessResult run = CheckLevels({"--resources", resources.Path().string()});
    EXPECT_EQ(run.exitCode, 1) << run.Output();
    // The first text runs on into the next level's name, which proves that no error line follows
    // the sound level. Its 120 m come from the finish line's position and its 130 m from the last
    // point of the path. The total counts Nowhere as checked, and the four errors are one in each
    // level except Good.
    const std::string expected[] = {
        "Level_Good (Levels/Level_Good.json): 120 m to the finish line, about 20 s at run speed; path 130 m\n"
        "  money 6, door sets 1, walls 1, finish lines 1\n"
        "Level_MissingTemplate",
        "Level_MissingTemplate (Levels/Level_MissingTemplate.json): cannot be built\n"
        "  error: Levels/Level_MissingTemplate.json at /children/1/components/0/_pieces/2: the piece's "
        "template "
        "'Prefabs/Pickups/Gold' does not exist",
        "Level_TypeError (Levels/Level_TypeError.json): cannot be built\n"
        "  error: Levels/Level_TypeError.json at /children/2/overrides/WallBehaviour/_wallDurability: "
        "expected an "
        "integer, got a string",
        "  error: the wall 'Wall' at 80 m needs a head above 5, but at most 3 head levels can be grown "
        "before it",
        "  error: the level list names 'Nowhere', but there is no Levels/Level_Nowhere.json",
        "5 levels checked: 4 errors (in Level_MissingTemplate, Level_TypeError, Level_ImpossibleWall, "
        "Level_Nowhere), 0 warnings\n",
    };
    for (const std::string& line : expected) EXPECT_TRUE(Contains(run.out, line)) << line << "\n" << run.out;
}

TEST(CheckLevels, ASceneWithoutALevelListIsRefused) {
    TestSupport::TempDir resources("check-levels");
    std::filesystem::create_directories(resources / "Scenes");
    ASSERT_TRUE(TestSupport::WriteFileBytes(resources / "Scenes/Main.json", R"({ "objects": [] })"));
    const ProcessResult run = CheckLevels({"--resources", resources.Path().string()});
    // A separate exit code tells a missing level list from faulty levels. The message is expected
    // on the error stream, whereas the level errors above were found in the normal output.
    EXPECT_EQ(run.exitCode, 2) << run.Output();
    EXPECT_TRUE(Contains(run.err, "has no InGameController with a \"_levelList\"")) << run.err;
}
