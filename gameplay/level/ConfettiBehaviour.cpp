/*
 * Restarts particle systems batch by batch whenever a static begin event is raised. An enabled
 * component subscribes its own handler; the handler replaces the running routine with a new one,
 * which waits, plays the batches and at last raises the end event. Both events live in one
 * function-local static shared by all components, and a process reset swaps in a fresh pair.
 */
#include "gameplay/level/ConfettiBehaviour.h"

#include "platform/animation/ParticleSystem.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"

namespace Brawnfield {

namespace {
struct ConfettiEvents {
    Platform::Event<> begin, end;
};
ConfettiEvents& Events() {
    static ConfettiEvents e;
    return e;
}
}  // namespace

void ConfettiBatch::Fields(Platform::FieldVisitor& f) {
    f.Field("Confettis", Confettis);
    f.Field("Delay", Delay);
}

Platform::Event<>& ConfettiBehaviour::LaunchBegin() { return Events().begin; }
Platform::Event<>& ConfettiBehaviour::LaunchEnd() { return Events().end; }
void ConfettiBehaviour::ResetEvents() { Events() = ConfettiEvents{}; }

void ConfettiBehaviour::Launch() {
    if (LaunchBegin().HasListeners()) LaunchBegin().Raise();
}

void ConfettiBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_batches", _batches);
    f.Field("_delayAfterSequence", _delayAfterSequence);
}

void ConfettiBehaviour::OnEnable() {
    _subscription = LaunchBegin().Subscribe([this] { OnLaunchBegin(); });
}

void ConfettiBehaviour::OnDisable() {
    LaunchBegin().Unsubscribe(_subscription);
    _subscription = 0;
}

void ConfettiBehaviour::OnLaunchBegin() {
    StopRoutine(_confettiRoutine);
    _confettiRoutine = StartRoutine(LaunchConfettis());
}

Platform::Routine ConfettiBehaviour::LaunchConfettis() {
    for (const ConfettiBatch& batch : _batches) {
        // A delay of 0.01 s or less yields nothing, so that batch plays in the same step as the
        // one before it.
        if (batch.Delay > 0.01f) co_yield Platform::WaitForSeconds{batch.Delay};
        for (const auto& confetti : batch.Confettis) {
            if (Platform::ParticleSystem* system = confetti.Get()) {
                // Stop and Clear come before Play so that a system still running from an earlier
                // launch begins again without its old particles.
                system->Stop();
                system->Clear();
                system->Play();
            }
        }
    }
    if (_delayAfterSequence > 0.01f) co_yield Platform::WaitForSeconds{_delayAfterSequence};
    if (LaunchEnd().HasListeners()) LaunchEnd().Raise();
}

namespace {
const Platform::ProcessReset kConfettiBehaviourReset{"ConfettiBehaviour", Platform::ResetStage::Game,
                                                     &ConfettiBehaviour::ResetEvents};
}  // namespace

}  // namespace Brawnfield
