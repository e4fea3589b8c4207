#pragma once
// The obstacle tests' world: the gameplay world with the touch catcher, the tutorials and the
// camera rig, a level holding the real player and the obstacle prefabs under test, and helpers
// to run the player into them.

#include "tests/gameplay/GameplayWorld.h"

#include <string>

#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Time.h"
#include "screens/panels/InGamePanel.h"

namespace GameplayTesting {

class ObstacleWorld : public GameplayWorld {
protected:
    void SetUp() override {
        ASSERT_NE(LoadInput(), nullptr);
        ASSERT_NE(LoadTutorials(), nullptr);
        ASSERT_NE(Load("Prefabs/CameraRig"), nullptr);
    }
    /// Loads the test level with `pieces` (JSON nodes) and a wide floor beside the path, and
    /// lets it start. In creative mode when asked.
    void Start(const std::string& pieces, bool creative = false) {
        const std::string floor =
            R"({ "name": "Floor", "layer": "Ground", "position": [0, -0.6, 60],
                 "components": [ { "type": "BoxCollider", "_size": [60, 1, 160] } ] })";
        level = LoadLevel(floor + (pieces.empty() ? "" : "," + pieces), creative);
        ASSERT_NE(level, nullptr);
        player = level->Player.Get();
        ASSERT_NE(player, nullptr);
        engine.Tick();
        body = player->Upgrade.Get();
        ASSERT_NE(body, nullptr);
        follower = player->SplineController();
        ASSERT_NE(follower, nullptr);
    }
    /// The first touch: the player runs.
    void Touch() {
        Platform::SimulatedPointer::Tap(ScreenPoint());
        engine.Tick();
    }
    void Run(double seconds) { engine.RunFor(seconds); }
    template <class T>
    T* Find(const std::string& name) const {
        Platform::GameObject* object = engine.Find(name);
        return object ? object->GetComponent<T>() : nullptr;
    }

    Brawnfield::BrawnfieldLevelBehaviour* level = nullptr;
    Brawnfield::PlayerBehaviour* player = nullptr;
    Brawnfield::PlayerUpgradeBehaviour* body = nullptr;
    Platform::SplineFollower* follower = nullptr;
    EventProbe<> completeCalled{Brawnfield::LevelBehaviour::CompleteCalled()};
    EventProbe<bool> completed{Brawnfield::LevelBehaviour::Completed()};
    EventProbe<> praised{Brawnfield::InGamePanel::Praised()};
};

}  // namespace GameplayTesting
