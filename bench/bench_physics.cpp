// One physics step of a level-sized scene: 200 static colliders (path tiles, rails, walls),
// 50 triggers (pickups, doors, holes), 60 dynamic bricks, and the kinematic player running
// through the triggers.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/Engine.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

using namespace Platform;

namespace {

struct Level {
    Engine engine;
    PhysicsWorld* world = nullptr;
    GameObject* player = nullptr;
    std::vector<Rigidbody*> bricks;
    std::vector<Vec3> brickStart;

    Level() {
        world = &engine.GetService<PhysicsWorld>();
        for (int i = 0; i < 200; ++i) {  // tiles along a 400-unit path, with side rails every other one
            GameObject* tile = GameObject::Create("Static");
            const bool rail = i % 2 == 1;
            tile->GetTransform().SetPosition(
                {rail ? 3.0f : 0.0f, rail ? 0.5f : 0.0f, 2.0f * static_cast<float>(i / 2) * 2.0f});
            tile->AddComponent<BoxCollider>()->SetSize(rail ? Vec3(0.2f, 1.0f, 4.0f)
                                                            : Vec3(6.0f, 1.0f, 4.0f));
        }
        for (int i = 0; i < 50; ++i) {
            GameObject* t = GameObject::Create("Trigger");
            t->GetTransform().SetPosition(
                {static_cast<float>(i % 3) - 1.0f, 1.0f, 8.0f * static_cast<float>(i)});
            auto* box = t->AddComponent<BoxCollider>();
            box->SetSize({1.0f, 1.0f, 1.0f});
            box->SetIsTrigger(true);
        }
        for (int i = 0; i < 60; ++i) {  // a wall of bricks: 6 wide, 10 high
            GameObject* b = GameObject::Create("Brick");
            const Vec3 p{-1.25f + 0.5f * static_cast<float>(i % 6), 0.75f + 0.5f * static_cast<float>(i / 6),
                         40.0f};
            b->GetTransform().SetPosition(p);
            b->AddComponent<BoxCollider>()->SetSize({0.5f, 0.5f, 0.5f});
            bricks.push_back(b->AddComponent<Rigidbody>());
            brickStart.push_back(p);
        }
        player = GameObject::Create("Player");
        player->AddComponent<CapsuleCollider>();
        player->AddComponent<Rigidbody>()->SetIsKinematic(true);
    }

    void ResetBricks() {
        for (size_t i = 0; i < bricks.size(); ++i) {
            bricks[i]->GetTransform().SetPosition(brickStart[i]);
            bricks[i]->GetTransform().SetRotation(QuatIdentity);
            bricks[i]->SetVelocity(Vec3(0.0f));
            bricks[i]->SetAngularVelocity(Vec3(0.0f));
        }
    }

    void Step(int step) {
        player->GetTransform().SetPosition({0.0f, 1.0f, std::fmod(0.12f * static_cast<float>(step), 400.0f)});
        world->OnFixedStep(0.02f);
    }
};

/// The wall standing (bricks settle and sleep), the player running through the triggers.
void BM_PhysicsStep_LevelAtRest(benchmark::State& state) {
    Level level;
    int step = 0;
    for (int i = 0; i < 300; ++i) level.Step(step++);
    for (auto _ : state) level.Step(step++);
    state.SetLabel("200 static, 50 triggers, 60 dynamic bricks at rest");
}
BENCHMARK(BM_PhysicsStep_LevelAtRest)->Unit(benchmark::kMicrosecond);

/// Every 100 steps the wall is blown apart: all 60 bricks awake, flying and colliding.
void BM_PhysicsStep_LevelBricksFlying(benchmark::State& state) {
    Level level;
    int step = 0;
    for (auto _ : state) {
        if (step % 100 == 0) {
            state.PauseTiming();
            level.ResetBricks();
            level.world->OnFixedStep(0.02f);
            for (Rigidbody* b : level.bricks)
                b->AddExplosionForce(8.0f, {0.0f, 1.0f, 38.0f}, 30.0f, 1.0f, ForceMode::Impulse);
            state.ResumeTiming();
        }
        level.Step(step++);
    }
    state.SetLabel("60 bricks awake");
}
BENCHMARK(BM_PhysicsStep_LevelBricksFlying)->Unit(benchmark::kMicrosecond);

/// A ground check: one ray down from the player.
void BM_Raycast_GroundCheck(benchmark::State& state) {
    Level level;
    for (int i = 0; i < 10; ++i) level.Step(i);
    float z = 0.0f;
    for (auto _ : state) {
        z = std::fmod(z + 0.37f, 390.0f);
        benchmark::DoNotOptimize(Physics::Raycast({0.0f, 2.0f, z}, {0.0f, -1.0f, 0.0f}, 5.0f));
    }
}
BENCHMARK(BM_Raycast_GroundCheck)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
