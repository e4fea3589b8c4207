// The shipped levels as the game loads them: each one ends somewhere (a finish line or a finale),
// and the creative level is one, with its presets.

#include "tests/gameplay/GameplayWorld.h"

#include <map>

#include <nlohmann/json.hpp>

#include "gameplay/creative/CreativeController.h"
#include "gameplay/finish/FinisherBehaviour.h"
#include "gameplay/level/LevelCheck.h"
#include "gameplay/level/TrackBuilder.h"
#include "gameplay/sector/SectorEndBehaviour.h"

using namespace Brawnfield;
using namespace GameplayTesting;

namespace {

/// The level names of the scene's InGameController.
std::vector<std::string> SceneLevelList() {
    auto text = Platform::Resources::ReadText("Scenes/Main", ".json");
    EXPECT_TRUE(text) << text.ErrorMessage();
    std::vector<std::string> names;
    if (!text) return names;
    const auto scene = nlohmann::json::parse(*text);
    for (const auto& object : scene["objects"])
        for (const auto& component : object.value("components", nlohmann::json::array()))
            if (component.value("type", "") == "InGameController")
                names = component["_levelList"].get<std::vector<std::string>>();
    return names;
}

class LevelContentTest : public GameplayWorld {
protected:
    void SetUp() override {
        Platform::ComponentRegistry::Register<TrackBuilder>("TrackBuilder");
        Platform::ComponentRegistry::Register<PathDecorator>("PathDecorator");
        ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
        ASSERT_NE(LoadTutorials(), nullptr);
    }
};

TEST_F(LevelContentTest, EveryLevelEndsAtAFinishLineOrInAFinale) {
    std::vector<std::string> names = SceneLevelList();
    ASSERT_FALSE(names.empty());
    names.push_back("Creative");  // played with --level
    int finales = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE("Level_" + name);
        Platform::GameObject* level = Load("Levels/Level_" + name);
        ASSERT_NE(level, nullptr);
        const size_t finishLines = level->GetComponentsInChildren<FinisherBehaviour>().size();
        const size_t sectors = level->GetComponentsInChildren<SectorEndBehaviour>().size();
        EXPECT_EQ(finishLines + sectors, 1u) << "one ending, at the end of the path";
        finales += sectors > 0 ? 1 : 0;
        if (name == "Creative") {
            EXPECT_TRUE(level->GetComponent<BrawnfieldLevelBehaviour>()->IsCreativeMode());
            const auto* creative = level->GetComponentInChildren<CreativeController>();
            ASSERT_NE(creative, nullptr);
            EXPECT_GE(creative->Presets().size(), 3u);
        }
        Platform::Destroy(level);
        engine.Tick();
    }
    EXPECT_GE(finales, 1) << "at least one level ends in a finale";
}

TEST_F(LevelContentTest, TheCampaignUsesEveryPieceTwiceInLevelsOfAPlayableLength) {
    const std::vector<std::string> names = SceneLevelList();
    EXPECT_GE(names.size(), 15u);
    std::map<std::string, int> levelsWith;
    for (const std::string& name : names) {
        const LevelCheckReport report = CheckLevel(name);
        EXPECT_EQ(report.Errors(), 0) << FormatLevelChecks({report});
        for (const auto& [kind, count] : report.pieces) ++levelsWith[kind];
        if (report.creative) ++levelsWith["creative mode"];
        // The run to the ending at the player's speed (a finale then lasts as long as the body).
        EXPECT_GE(report.RunSeconds(), 15.0f) << "Level_" << name;
        EXPECT_LE(report.RunSeconds(), 60.0f) << "Level_" << name;
        // The level started its drag tutorial as it woke: it ends before the next one starts its own.
        TutorialController* tutorials = TutorialController::Instance();
        ASSERT_NE(tutorials, nullptr);
        tutorials->StopActiveTutorial();
        ASSERT_TRUE(RunUntil([&] { return tutorials->ActiveTutorial() == nullptr; }));
    }
    for (const char* kind : {"money", "door sets", "walls", "jump pads", "sliders", "trampolines", "cutters",
                             "weights", "drop points", "finish lines", "sector ends", "creative mode"})
        EXPECT_GE(levelsWith[kind], 2) << kind;
}

}  // namespace
