// The shipped levels as the game loads them: each one ends somewhere (a finish line or a finale),
// and the creative level is one, with its presets.

#include "tests/gameplay/GameplayWorld.h"

#include <nlohmann/json.hpp>

#include "gameplay/creative/CreativeController.h"
#include "gameplay/finish/FinisherBehaviour.h"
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

}  // namespace
