/*
 * Flies a set of coins to a target: each bursts out to a random point, pauses and then speeds up
 * towards the target. Move prepares the coins and calls Launch for each with a growing delay; the
 * end of the burst starts the flight, and the end of the flight calls Arrive, which hides the coin
 * and runs the callbacks. Each Move takes a new _flight number, and later steps compare theirs
 * with it, so callbacks of an outdated flight are not run.
 */
#include "screens/currency/MovingCoinAnimator.h"

#include "gameplay/feedback/GameSounds.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/tween/Tween.h"
#include "platform/ui/RectTransform.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Ref;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

namespace {
constexpr float kStagger = 0.05f;
constexpr float kBurstTime = 0.5f;
constexpr int kBurstRadius = 150;  // burst points are whole units in [-150, 150)
constexpr float kFlightDelay = 0.2f;
constexpr float kFlightTime = 1.0f;

// The argument refers to a member that a nested Move assigns anew, which would destroy the
// function while it runs; hence the copy. An empty function is skipped, so either callback may be
// left out.
void RunCallback(const std::function<void()>& callback) {
    if (!callback) return;
    const std::function<void()> copy = callback;  // the callback may start the next flight
    copy();
}
}  // namespace

void MovingCoinAnimator::Fields(Platform::FieldVisitor& f) {
    f.Field("_coins", _coins);
    f.Field("_targetPosition", _targetPosition);
    f.Field("_duration", _duration);
    f.Field("_initialTransform", _initialTransform);
    f.Field("_targetPositionOffset", _targetPositionOffset);
}

void MovingCoinAnimator::Start() {
    for (const Ref<GameObject>& coin : _coins)
        if (GameObject* c = coin.Get()) c->SetActive(false);
}

void MovingCoinAnimator::SetInitialTransform(Platform::RectTransform* rect) { _initialTransform = rect; }

void MovingCoinAnimator::SetTargetPosition(const Platform::Transform& transform) {
    GameObject* target = _targetPosition.Get();
    if (!target) {
        Platform::Console::Warning(
            "MovingCoinAnimator: '_targetPosition' is not set; the target cannot be moved");
        return;
    }
    // Coins read the target when their burst ends. Moving it in mid-flight redirects the coins
    // still bursting, not those already on their way.
    target->GetTransform().SetPosition(transform.Position());
}

void MovingCoinAnimator::Move(std::function<void()> onFirstCoinCollected,
                              std::function<void()> onLastCoinCollected) {
    const unsigned flight = ++_flight;
    std::vector<GameObject*> coins;
    for (const Ref<GameObject>& coin : _coins) {
        GameObject* c = coin.Get();
        if (!c) continue;
        // Stopping the earlier flight's coins keeps their arrivals from running this flight's callbacks.
        Tweens::Kill(c->GetTransform());
        c->SetActive(false);
        c->GetTransform().SetLocalPosition(Vec3(0.0f));
        c->GetTransform().SetLocalScale(Vec3(1.0f));
        // Collecting only existing coins puts the first and last flags on coins that really fly; a
        // missing final entry would otherwise keep the last callback from running.
        coins.push_back(c);
    }
    if (const Platform::RectTransform* start = _initialTransform.Get())
        GetTransform().SetPosition(start->GetTransform().Position());
    else
        Platform::Console::Warning(
            "MovingCoinAnimator: no initial transform set; the coins start where the animator is");
    _onFirstCoinCollected = std::move(onFirstCoinCollected);
    _onLastCoinCollected = std::move(onLastCoinCollected);

    if (coins.empty()) {
        Platform::Console::Warning("MovingCoinAnimator: no coins to fly; the flight ends at once");
        // Both callbacks still run, in their usual order, so a caller that waits for them can go
        // on.
        RunCallback(_onFirstCoinCollected);
        // If the first callback started another flight, the stored last callback now belongs to
        // that one and must not run here.
        if (flight == _flight) RunCallback(_onLastCoinCollected);
        return;
    }
    GameSounds::Play(Cue::CoinBurst);
    // Three coins get delays of 0.05, 0.10 and 0.15 s. A single coin is both first and last.
    for (size_t i = 0; i < coins.size(); ++i)
        Launch(*coins[i], kStagger * static_cast<float>(i + 1), i == 0, i + 1 == coins.size(), flight);
}

void MovingCoinAnimator::Launch(GameObject& coin, float delay, bool first, bool last, unsigned flight) {
    const Ref<MovingCoinAnimator> self(this);
    const Ref<GameObject> coinRef(&coin);
    const Vec3 burst(static_cast<float>(Platform::Random::Range(-kBurstRadius, kBurstRadius)),
                     static_cast<float>(Platform::Random::Range(-kBurstRadius, kBurstRadius)), 0.0f);
    // The burst uses local positions around the coin's parent, while the flight below uses world
    // positions, as the target may sit elsewhere in the hierarchy.
    Tweens::LocalMove(coin.GetTransform(), burst, kBurstTime)
        .From(Vec3(0.0f))
        .SetDelay(delay)
        .OnStart([coinRef] {
            if (GameObject* c = coinRef.Get()) c->SetActive(true);
        })
        .OnComplete([self, coinRef, first, last, flight] {
            MovingCoinAnimator* animator = self.Get();
            GameObject* c = coinRef.Get();
            // Ends the chain when the animator or the coin is gone, or when a newer Move has taken
            // over.
            if (!animator || !c || flight != animator->_flight) return;
            animator->_duration = kFlightTime;
            // The animator's own position serves when there is no target. Only the first coin
            // warns, so a flight logs the message once.
            Vec3 target = animator->GetTransform().Position();
            if (const GameObject* t = animator->_targetPosition.Get())
                target = t->GetTransform().Position();
            else if (first)
                Platform::Console::Warning(
                    "MovingCoinAnimator: '_targetPosition' is not set; the coins fly back to their start");
            // A coin launched with a delay of 0.05 s arrives after 0.05 + 0.5 + 0.2 + 1.0 = 1.75
            // s, and each following coin 0.05 s later.
            Tweens::Move(c->GetTransform(), target + animator->_targetPositionOffset, animator->_duration)
                .SetEase(Platform::Ease::InSine)
                .SetDelay(kFlightDelay)
                .OnComplete([self, coinRef, first, last, flight] {
                    MovingCoinAnimator* a = self.Get();
                    GameObject* arrived = coinRef.Get();
                    if (a && arrived) a->Arrive(*arrived, first, last, flight);
                });
        });
}

void MovingCoinAnimator::Arrive(GameObject& coin, bool first, bool last, unsigned flight) {
    coin.SetActive(false);
    Tweens::Kill(coin.GetTransform());
    if (flight != _flight) return;
    GameSounds::Play(Cue::CoinArrive);
    if (first) RunCallback(_onFirstCoinCollected);
    // With a single coin the first callback has just run and may have called Move, so the number
    // is compared a second time.
    if (last && flight == _flight) RunCallback(_onLastCoinCollected);
}

}  // namespace Brawnfield
