#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/character/CharacterModel.h"
#include "gameplay/player/PlayerAnimationBehaviour.h"
#include "platform/animation/Animator.h"
#include "platform/core/Console.h"
#include "platform/physics/Rigidbody.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Vec2;
using Platform::Vec3;

namespace {

class PlayerTest : public GameplayWorld {};

TEST_F(PlayerTest, Smoke) {
    Platform::LogCapture log(true);
    LoadInput();
    LoadTutorials();
    BrawnfieldLevelBehaviour* level = LoadLevel();
    ASSERT_NE(level, nullptr);
    engine.RunFrames(10);
    PlayerBehaviour* player = level->Player.Get();
    ASSERT_NE(player, nullptr);
    Platform::SimulatedPointer::Tap(ScreenPoint());
    engine.RunFor(1.0);
    EXPECT_EQ(player->SplineController()->Speed(), 6.0f);
    EXPECT_GT(player->GetCurrentPosition(), 4.0f);
    for (auto& e : log.Entries()) std::printf("%s\n", e.text.c_str());
}

}  // namespace
