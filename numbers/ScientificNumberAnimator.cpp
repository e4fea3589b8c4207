#include "numbers/ScientificNumberAnimator.h"

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/Time.h"

namespace ZephyrNumbers {

// The routine keeps the state alive while it runs, so a text setter or completion handler
// that destroys the animator mid-step leaves nothing dangling.
struct ScientificNumberAnimator::State {
    Platform::Ref<Platform::Component> behaviour;
    SetTextAction setText;
    ScientificFloatFormatter formatter;
    ScientificFloat value;
    Platform::Event<> updateComplete;
    Platform::RoutineHandle updateRoutine;

    void Show() {
        if (setText) setText(formatter(value));
    }
};

const ScientificFloatFormatter& ScientificNumberAnimator::DefaultFormatter() {
    static const ScientificFloatFormatter formatter = [](const ScientificFloat& value) {
        return Extensions::Beautify(value, 2);
    };
    return formatter;
}

ScientificNumberAnimator::ScientificNumberAnimator(Platform::Component& behaviour, SetTextAction setText,
                                                   ScientificFloat value, ScientificFloatFormatter formatter)
    : _state(std::make_shared<State>()) {
    _state->behaviour = Platform::Ref<Platform::Component>(&behaviour);
    _state->setText = std::move(setText);
    _state->value = std::move(value);
    SetFormat(std::move(formatter));
}

ScientificNumberAnimator::~ScientificNumberAnimator() {
    if (!_state->updateRoutine) return;
    if (Platform::Engine* engine = Platform::Engine::TryGet()) engine->Routines().Stop(_state->updateRoutine);
}

Platform::Event<>& ScientificNumberAnimator::UpdateComplete() { return _state->updateComplete; }

void ScientificNumberAnimator::SetFormat(ScientificFloatFormatter formatter) {
    _state->formatter = formatter ? std::move(formatter) : DefaultFormatter();
    _state->Show();
}

const ScientificFloatFormatter& ScientificNumberAnimator::Formatter() const { return _state->formatter; }

ScientificFloat ScientificNumberAnimator::GetValue() const { return _state->value; }

Platform::Component* ScientificNumberAnimator::Behaviour() const { return _state->behaviour.Get(); }

bool ScientificNumberAnimator::IsUpdating() const {
    Platform::Engine* engine = Platform::Engine::TryGet();
    return engine && engine->Routines().IsRunning(_state->updateRoutine);
}

void ScientificNumberAnimator::UpdateValue(ScientificFloat to, float timer,
                                           std::function<void()> onComplete) {
    // Held for the whole call: a completion handler run from here may destroy the animator.
    const std::shared_ptr<State> keep = _state;
    State* state = keep.get();
    ScientificFloat difference = to - state->value;

    // One completion handler per update; it removes itself, then calls back.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = state->updateComplete.Subscribe([state, id, onComplete = std::move(onComplete)] {
        state->updateComplete.Unsubscribe(*id);
        if (onComplete) onComplete();
    });

    Platform::Engine& engine = Platform::Engine::Get();
    if (state->updateRoutine) {
        engine.Routines().Stop(state->updateRoutine);
        state->updateRoutine = {};
    }
    Platform::Component* host = state->behaviour.Get();
    if (!host || host->IsDestroying()) {
        Platform::Console::Warning(
            "ScientificNumberAnimator: UpdateValue: the text element is gone; the value stays.");
        return;
    }
    // The first step runs inside StartRoutine; with no time left it completes there, and its
    // completion handlers may already have started the next update.
    const Platform::RoutineHandle handle =
        host->StartRoutine(RunUpdate(keep, std::move(to), std::move(difference), timer));
    if (engine.Routines().IsRunning(handle)) state->updateRoutine = handle;
}

void ScientificNumberAnimator::Dispose() {
    const std::shared_ptr<State> keep = _state;  // a handler may destroy the animator
    keep->updateComplete.Raise();
}

Platform::Routine ScientificNumberAnimator::RunUpdate(std::shared_ptr<State> state, ScientificFloat to,
                                                      ScientificFloat difference, float timer) {
    const float totalTime = timer;
    while (timer > 0.0f) {
        co_yield Platform::NextFrame{};
        const float delta = Platform::Time::DeltaTime();
        // The last step covers only the time that was left, so the shown value never passes
        // the target before it is set (a float timer rarely lands on 0 exactly).
        const float step = delta < timer ? delta : timer;
        timer -= delta;
        state->value = state->value + difference * ScientificFloat(step) / ScientificFloat(totalTime);
        state->Show();
    }
    state->value.SetPrefix(to.Prefix());
    state->value.SetPower(to.Power());
    state->Show();
    // Cleared before raising, so an update started by a completion handler keeps its handle.
    state->updateRoutine = {};
    state->updateComplete.Raise();
}

}  // namespace ZephyrNumbers
