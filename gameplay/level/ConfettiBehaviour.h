#pragma once
// The confetti launcher played when a level is won: batches of particle systems, each after
// its own delay. Every enabled launcher in the scene answers Launch().

#include <vector>

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace Platform {
class ParticleSystem;
}

namespace Brawnfield {

struct ConfettiBatch {
    std::vector<Platform::Ref<Platform::ParticleSystem>> Confettis;
    float Delay = 0.0f;
    void Fields(Platform::FieldVisitor& f);
};

class ConfettiBehaviour : public Platform::Component {
public:
    static Platform::Event<>& LaunchBegin();
    /// When a launch sequence has finished (nothing listens in the game).
    static Platform::Event<>& LaunchEnd();

    /// Starts every enabled launcher (from the first batch; a running launch starts over).
    static void Launch();
    /// Whether any launcher listens.
    static bool SceneHasConfetti() { return LaunchBegin().HasListeners(); }
    static void ResetEvents();

    void OnEnable() override;
    void OnDisable() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void OnLaunchBegin();
    Platform::Routine LaunchConfettis();

    std::vector<ConfettiBatch> _batches;
    float _delayAfterSequence = 0.0f;
    Platform::RoutineHandle _confettiRoutine;
    Platform::SubscriptionId _subscription = 0;
};

}  // namespace Brawnfield
