#pragma once
// A headless game world for the gameplay tests: a fresh engine on the virtual clock, the
// game's components registered, the process-wide game state cleared, and builders for the
// scene pieces (input catcher, tutorials, camera rig) and a small level with the player.

#include <gtest/gtest.h>

#include <string>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/Gameplay.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/ConfettiBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/animation/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/RenderService.h"
#include "platform/spline/Spline.h"
#include "platform/tween/Tween.h"
#include "platform/tween/TweenService.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/UiSystem.h"

namespace GameplayTesting {

/// Counts raises of an event and keeps the last arguments.
template <class... Args>
struct EventProbe {
    explicit EventProbe(Platform::Event<Args...>& event)
        : subscription(event, [this](Args... args) {
              ++count;
              last = std::tuple<std::decay_t<Args>...>(args...);
          }) {}
    int count = 0;
    std::tuple<std::decay_t<Args>...> last{};
    Platform::Subscription subscription;
};

class GameplayWorld : public ::testing::Test {
protected:
    GameplayWorld() {
        ResetGameState();
        Brawnfield::RegisterGameplayComponents();
        Platform::ComponentRegistry::Register<Brawnfield::BrawnfieldLevelBehaviour>(
            "BrawnfieldLevelBehaviour");
        // Every service up front, as the launcher has them: none is then made while the engine
        // walks its services (a camera lookup inside a pointer callback would make the renderer).
        engine.GetService<Platform::RenderService>();
        engine.GetService<Platform::UiSystem>();
        engine.GetService<Platform::EventSystem>();
        engine.GetService<Platform::PhysicsWorld>();
        engine.GetService<Platform::AnimationSystem>();
        engine.GetService<Platform::TweenService>();
        SetScreen(540, 1170, 160.0f);
    }
    ~GameplayWorld() override { ResetGameState(); }

    static void ResetGameState() { Platform::ResetProcessState(); }

    void SetScreen(int width, int height, float dpi) {
        engine.GetService<Platform::InputService>().SetScreen(width, height, dpi);
    }

    /// Instantiates a prefab; fails the test when it does not load.
    Platform::GameObject* Load(std::string_view path, Platform::GameObject* parent = nullptr) {
        auto result = Platform::Resources::Instantiate(path, parent);
        EXPECT_TRUE(result) << result.ErrorMessage();
        return result ? *result : nullptr;
    }
    Platform::GameObject* LoadText(std::string_view json, std::string_view origin) {
        auto result = Platform::Resources::InstantiateFromText(json, origin);
        EXPECT_TRUE(result) << result.ErrorMessage();
        return result ? *result : nullptr;
    }

    Brawnfield::InputController* LoadInput() {
        Platform::GameObject* input = Load("Prefabs/InputCatcher");
        return input ? input->GetComponent<Brawnfield::InputController>() : nullptr;
    }
    Brawnfield::TutorialController* LoadTutorials() {
        Platform::GameObject* tutorials = Load("Prefabs/Tutorials");
        return tutorials ? tutorials->GetComponent<Brawnfield::TutorialController>() : nullptr;
    }

    /// A straight path along +Z from the origin, ground under it, the player at its start and
    /// `extra` nodes (JSON objects, comma-separated) in the level.
    Brawnfield::BrawnfieldLevelBehaviour* LoadLevel(const std::string& extra = "", bool creative = false) {
        const std::string json = R"({ "name": "Test Level",
            "components": [ { "type": "BrawnfieldLevelBehaviour", "Player": "Player", "_isCreativeMode": )" +
                                 std::string(creative ? "true" : "false") + R"( } ],
            "children": [
              { "name": "Path", "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 60], [0, 0, 120]] } ] },
              { "name": "Ground", "layer": "Ground", "position": [0, -0.5, 60],
                "components": [ { "type": "BoxCollider", "_size": [10, 1, 140] } ] },
              { "template": "Prefabs/Player", "name": "Player", "overrides": { "SplineFollower": { "_spline": "Path" } } })" +
                                 (extra.empty() ? "" : "," + extra) + "]}";
        Platform::GameObject* level = LoadText(json, "test level");
        return level ? level->GetComponent<Brawnfield::BrawnfieldLevelBehaviour>() : nullptr;
    }

    /// Runs frames until `done` or `seconds` of game time pass; returns done().
    bool RunUntil(const std::function<bool()>& done, double seconds = 5.0) {
        return engine.RunUntil(done, seconds);
    }

    Platform::Engine engine;
};

/// A screen point well inside the touch catcher.
inline Platform::Vec2 ScreenPoint(float x = 270.0f, float y = 400.0f) { return {x, y}; }

}  // namespace GameplayTesting
